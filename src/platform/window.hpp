// The window interface every command works against. The program implements it over GTK
// (gtk_windows.cpp); unit tests use the in-memory fake in tests/support.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform {

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
};

// The screen native placement assumes when a window's monitor cannot be determined: this
// size at (0, 0), scale factor 1.
inline constexpr double kFallbackScreenWidth = 1920;
inline constexpr double kFallbackScreenHeight = 1080;

// Operations may be called from any thread; implementations post them to the UI loop and
// wait for queries. A window is never destroyed while the program runs, so a handle stays valid.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<void> set_size(PhysicalSize size) = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<double> scale_factor() = 0;
  // The monitor holding most of the window; nullopt when the window is on none.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  // The scale factor of the monitor current_monitor() answers, without the rest of it (its
  // work area costs round trips to the X server); nullopt when the window is on none.
  virtual Result<std::optional<double>> monitor_scale_factor() = 0;
  virtual Result<std::string> title() = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // nullptr when no window has that label.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Every window of the program, in window-table order.
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Runs `queries` so that every window query in it is answered in one visit to the UI loop
  // instead of a visit (and a thread hand-over each way) per query. For short reads only:
  // nothing in it may block.
  virtual void read_together(const std::function<void()>& queries) = 0;
};

}  // namespace tovelin::platform
