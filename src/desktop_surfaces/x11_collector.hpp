// Other applications' top-level windows, read from the X display over its own connection in
// every call: the active window, the window manager's stacking list, then the listed windows
// from the bottom until the kept ones are found, with the frame the window manager drew around
// them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop_surfaces/desktop_surfaces.hpp"
#include "support/result.hpp"

namespace tovelin_lib::desktop_surfaces::linux {

inline constexpr std::string_view WAYLAND_REASON = "Wayland does not expose global window geometry";

// A sample of other applications' windows: "full", or "degraded" with a reason and no windows.
DesktopSurfaceResponse collect(double scale);

// The first SURFACE_CAP accepted windows, bottom-most first, or the text of the first failure.
tovelin::Result<std::vector<DesktopSurface>> collect_x11(double scale);

// What one sample cost: requests sent, and the times it waited on the server with requests
// outstanding (its round trips).
struct SampleCost {
  unsigned requests = 0;
  unsigned waits = 0;
};

// The same, also adding up what it cost.
tovelin::Result<std::vector<DesktopSurface>> collect_x11(double scale, SampleCost& cost);

// InternAtom (only-if-exists false) with its reply awaited.
tovelin::Result<xcb_atom_t> intern(xcb_connection_t* connection, std::string_view name);

// _NET_WM_DESKTOP value of a window shown on every desktop.
inline constexpr std::uint32_t ALL_DESKTOPS = 0xFFFFFFFF;

// Whether a window on `window_desktop` shows on `current_desktop`; either unknown means yes.
bool on_current_desktop(std::optional<std::uint32_t> window_desktop,
                        std::optional<std::uint32_t> current_desktop);

}  // namespace tovelin_lib::desktop_surfaces::linux
