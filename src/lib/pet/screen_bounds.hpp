// The usable rectangle of the whole desktop in physical pixels and the pet monitor's scale.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window.hpp"

namespace tovelin_lib {

struct ScreenBounds {
  double x = 0;
  double y = 25;
  double width = 1920;
  double height = 990;
  double scale = 1;
  bool operator==(const ScreenBounds&) const = default;
};

// The bounding box of all monitors less 25 x scale at the top and 8 x scale at the bottom. The
// scale is the pet monitor's when known, else that of the last monitor listed at or above and
// left of (0, 0), else 1. No monitors give the fixed 1920 x 1080 answer.
ScreenBounds screen_bounds(const std::vector<tovelin::platform::Monitor>& monitors,
                           std::optional<double> pet_monitor_scale);

// Keys sorted: height, scale, width, x, y.
nlohmann::json to_json(const ScreenBounds& bounds);

// What each monitor shows of the desktop, less the panels the window manager keeps clear (its
// work area), in physical pixels: [{height, width, x, y}], in the monitors' order. The bounds
// above span gaps no monitor shows; these tell the pet where its floors are.
nlohmann::json monitor_areas_json(const std::vector<tovelin::platform::Monitor>& monitors);

}  // namespace tovelin_lib
