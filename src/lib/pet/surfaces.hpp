// The survey as the commands run it: the pet monitor's scale and the program's own visible
// windows read from the window system, then one sample of the desktop.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_surfaces/desktop_surfaces.hpp"
#include "lib/core/app_handle.hpp"

namespace tovelin_lib::desktop_surfaces {

// The scale factor of the pet window's monitor; 1 without a pet window or a known monitor.
double survey_scale(tovelin::platform::WindowSystem& windows);

// The own windows that are visible and whose position and size could be read, in
// OWN_SURFACE_LABELS order.
std::vector<OwnWindow> visible_own_windows(tovelin::platform::WindowSystem& windows);

DesktopSurfaceResponse collect(AppHandle& app, const SurveySources& sources = {});

// The older answer: other applications' windows only, as {height, name, width, x, y}.
nlohmann::json legacy_visible_windows(AppHandle& app, const SurveySources& sources = {});

}  // namespace tovelin_lib::desktop_surfaces
