/*
 * Builds one survey sample. The program's own windows become surfaces, other applications' windows
 * come from the injected source or linux::collect, both pass the same size rule, the own surfaces
 * go after the external ones, the list is cut to SURFACE_CAP, and the sample is stamped last from
 * the injected clock or now_ms.
 */
#include <algorithm>
#include <iterator>
#include <utility>

#include "desktop_surfaces/desktop_surfaces.hpp"
#include "desktop_surfaces/x11_collector.hpp"
#include "support/white_space.hpp"

namespace tovelin_lib::desktop_surfaces {

namespace {

// Labels are taken in OWN_SURFACE_LABELS order; a label without a window is skipped, and with
// duplicates only the first matching window is used. The z-index is the base plus the label's
// position, e.g. "notepad" gives 10002; physical values are divided by the scale, e.g. width 800
// at scale 2 gives 400.
std::vector<DesktopSurface> own_surfaces(double scale, const std::vector<OwnWindow>& own) {
  const double s = effective_scale(scale);
  std::vector<DesktopSurface> surfaces;
  for (std::size_t p = 0; p < OWN_SURFACE_LABELS.size(); ++p) {
    const std::string_view label = OWN_SURFACE_LABELS[p];
    auto window =
        std::find_if(own.begin(), own.end(), [&](const OwnWindow& w) { return w.label == label; });
    if (window == own.end()) continue;
    DesktopSurface surface{"tovelin:" + std::string(label),
                           std::string(OWN_APP_NAME),
                           std::string(label),
                           SurfaceKind::TovelinWindow,
                           window->x / s,
                           window->y / s,
                           window->width / s,
                           window->height / s,
                           window->focused,
                           OWN_STACKING_BASE + static_cast<std::int32_t>(p)};
    // The size rule is applied to the logical size, after the division.
    if (!fits_size_rule(surface.width, surface.height)) continue;
    surfaces.push_back(std::move(surface));
  }
  return surfaces;
}

}  // namespace

DesktopSurfaceResponse collect(double scale, const std::vector<OwnWindow>& own,
                               const SurveySources& sources) {
  std::vector<DesktopSurface> mine = own_surfaces(scale, own);

  DesktopSurfaceResponse response =
      sources.external ? sources.external(scale) : linux::collect(scale);
  // Applied to whatever the external source returned, injected or real, so a source that does no
  // filtering of its own still yields only sized, named surfaces.
  std::erase_if(response.surfaces, [](const DesktopSurface& surface) {
    return !fits_size_rule(surface.width, surface.height) || tovelin::is_blank(surface.app);
  });
  // The own surfaces come last, so when the external ones reach SURFACE_CAP, the cut removes the
  // own windows first.
  std::move(mine.begin(), mine.end(), std::back_inserter(response.surfaces));
  if (response.surfaces.size() > SURFACE_CAP) response.surfaces.resize(SURFACE_CAP);

  // Stamped after filtering and capping, so the time marks the finished sample.
  response.sampledAtMs = sources.clock ? sources.clock() : now_ms();
  return response;
}

}  // namespace tovelin_lib::desktop_surfaces
