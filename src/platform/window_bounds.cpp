/*
 * Finds the rectangle around all monitors and checks a requested window size and position against
 * it and against the signed 16-bit range X can address. Each check returns an error whose text
 * gives the rejected numbers and the limits.
 */
#include "platform/window_bounds.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tovelin::platform {

DesktopBox desktop_box(const std::vector<Monitor>& monitors) {
  // With no monitors, DesktopBox's defaults give 1920 x 1080 at (0, 0).
  if (monitors.empty()) return {};
  const double x0 = monitors.front().position.x;
  const double y0 = monitors.front().position.y;
  // Seeded from the first monitor, not from zero, so the box includes (0, 0) only if a monitor
  // covers it: one monitor at (1920, 0), 1920 x 1080, gives (1920, 0) to (3840, 1080).
  DesktopBox box{x0, y0, x0, y0};
  for (const Monitor& monitor : monitors) {
    const double x = monitor.position.x;
    const double y = monitor.position.y;
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x + monitor.size.width);
    box.bottom = std::max(box.bottom, y + monitor.size.height);
  }
  // Monitors with zero size leave an empty box, and the default is used in its place.
  if (box.right <= box.left || box.bottom <= box.top) return {};
  return box;
}

Result<void> check_window_size(double width, double height, const DesktopBox& desktop) {
  // Both sides are capped at 32767, the surface limit: a desktop 40000 wide still allows only
  // 32767. The same cap applies to the height.
  const double desktop_width = std::min(desktop.right - desktop.left, kMaxXCoordinate);
  const double desktop_height = std::min(desktop.bottom - desktop.top, kMaxXCoordinate);
  if (width > desktop_width || height > desktop_height) {
    return make_error(
        fmt::format("the window size {} x {} is larger than the desktop's {} x {} physical pixels",
                    std::lround(width), std::lround(height), desktop_width, desktop_height));
  }
  return ok();
}

Result<void> check_window_position(double x, double y, PhysicalSize size,
                                   const DesktopBox& desktop) {
  // Both coordinates are tested against the one X range, -32768 to 32767.
  const auto outside_x = [](double value) {
    return value < kMinXCoordinate || value > kMaxXCoordinate;
  };
  if (outside_x(x) || outside_x(y)) {
    return make_error(fmt::format(
        "the window position ({}, {}) is outside what X can address ({} to {} physical pixels)",
        std::lround(x), std::lround(y), kMinXCoordinate, kMaxXCoordinate));
  }
  // A zero side counts as one pixel, so a window with no size still has to touch the desktop.
  const double width = std::max<double>(size.width, 1);
  const double height = std::max<double>(size.height, 1);
  // The window's rectangle must overlap the box. With the box from 0 to 1920, x = -300 and width
  // 300 end at 0 and are rejected; width 301 passes.
  if (x >= desktop.right || y >= desktop.bottom || x + width <= desktop.left ||
      y + height <= desktop.top) {
    return make_error(fmt::format(
        "the window at ({}, {}) would be off every monitor: the desktop spans ({}, {}) to ({}, "
        "{}) physical pixels",
        std::lround(x), std::lround(y), desktop.left, desktop.top, desktop.right, desktop.bottom));
  }
  return ok();
}

}  // namespace tovelin::platform
