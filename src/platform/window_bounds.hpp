// What a page may ask of its window's geometry: sizes and positions that X can address and
// that the monitors can show. X carries positions as 16-bit signed numbers and the drawing
// surfaces behind a window stop at 32767 pixels a side; a window larger than every monitor
// together only costs memory (its surface is allocated in full), and one placed off them all
// is lost to the user.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.hpp"
#include "support/result.hpp"

namespace tovelin::platform {

inline constexpr double kMinXCoordinate = -32768;
inline constexpr double kMaxXCoordinate = 32767;

// The smallest rectangle around every monitor; 1920 x 1080 at (0, 0) when none is known.
struct DesktopBox {
  double left = 0;
  double top = 0;
  double right = 1920;
  double bottom = 1080;
};
DesktopBox desktop_box(const std::vector<Monitor>& monitors);

// Physical pixels, before they are rounded into the window interface's whole numbers.
Result<void> check_window_size(double width, double height, const DesktopBox& desktop);
// The window, at the given size, must keep part of itself on the desktop.
Result<void> check_window_position(double x, double y, PhysicalSize size,
                                   const DesktopBox& desktop);

}  // namespace tovelin::platform
