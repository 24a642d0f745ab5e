/*
 * Gathers the pet monitor's scale and the program's own visible windows in one visit to the UI
 * loop, then passes them with the survey sources to the collect overload that takes a scale.
 * legacy_visible_windows reduces that sample to the older answer: only external windows, as a name
 * and a rectangle.
 */
#include "lib/pet/surfaces.hpp"

namespace tovelin_lib::desktop_surfaces {

double survey_scale(tovelin::platform::WindowSystem& windows) {
  auto pet = windows.window("pet");
  // A missing pet window, a failed query or an unknown monitor each give scale 1.0.
  if (!pet) return 1.0;
  auto scale = pet->monitor_scale_factor();
  if (!scale || !scale->has_value()) return 1.0;
  return **scale;
}

std::vector<OwnWindow> visible_own_windows(tovelin::platform::WindowSystem& windows) {
  std::vector<OwnWindow> own;
  for (std::string_view label : OWN_SURFACE_LABELS) {
    auto window = windows.window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    // A window is left out when it is hidden or when its visibility, position or size cannot be
    // read; a failed focus query only marks it unfocused.
    if (!visible || !*visible) continue;
    auto position = window->outer_position();
    if (!position) continue;
    auto size = window->outer_size();
    if (!size) continue;
    auto focused = window->is_focused();
    own.push_back({std::string(label), position->x, position->y, size->width, size->height,
                   focused.ok() && *focused});
  }
  return own;
}

DesktopSurfaceResponse collect(AppHandle& app, const SurveySources& sources) {
  double scale = 1.0;
  std::vector<OwnWindow> own;
  // Up to 17 queries, answered in one visit to the UI loop; the X display is read after it,
  // on this thread.
  app.windows.read_together([&] {
    scale = survey_scale(app.windows);
    own = visible_own_windows(app.windows);
  });
  return collect(scale, own, sources);
}

nlohmann::json legacy_visible_windows(AppHandle& app, const SurveySources& sources) {
  DesktopSurfaceResponse sample = collect(app, sources);
  nlohmann::json entries = nlohmann::json::array();
  // Any capability short of Full answers with an empty array rather than a partial list.
  if (sample.capability != SurfaceCapability::Full) return entries;
  for (const DesktopSurface& surface : sample.surfaces) {
    if (surface.kind != SurfaceKind::ExternalWindow) continue;
    // Keys inserted in their sorted order, which is also the order of the answer.
    entries.push_back({{"height", surface.height},
                       {"name", surface.app},
                       {"width", surface.width},
                       {"x", surface.x},
                       {"y", surface.y}});
  }
  return entries;
}

}  // namespace tovelin_lib::desktop_surfaces
