/*
 * Reduces a monitor list to one usable desktop rectangle with a scale, and to each monitor's work
 * area, in the JSON shapes the pet commands return.
 */
#include "lib/pet/screen_bounds.hpp"

#include <algorithm>
#include <cstdint>

namespace tovelin_lib {

ScreenBounds screen_bounds(const std::vector<tovelin::platform::Monitor>& monitors,
                           std::optional<double> pet_monitor_scale) {
  if (monitors.empty()) return ScreenBounds{};
  double scale = 1;
  std::int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
  for (const auto& monitor : monitors) {
    const std::int64_t px = monitor.position.x, py = monitor.position.y;
    // Any monitor with both coordinates at or below zero sets the scale, and a later one overrides
    // an earlier one.
    if (px <= 0 && py <= 0) scale = monitor.scale_factor;
    min_x = std::min(min_x, px);
    min_y = std::min(min_y, py);
    // The size is widened to 64 bits before it is added to the position.
    max_x = std::max(max_x, px + static_cast<std::int64_t>(monitor.size.width));
    max_y = std::max(max_y, py + static_cast<std::int64_t>(monitor.size.height));
  }
  if (pet_monitor_scale) scale = *pet_monitor_scale;
  // Two monitors, 1920 x 1080 at (0, 0) and 2560 x 1440 at (1920, 0), span 4480 x 1440. With scale
  // 1 the margins are 25 and 8, giving y 25 and height 1407.
  const double top = 25 * scale, bottom = 8 * scale;
  return ScreenBounds{static_cast<double>(min_x), static_cast<double>(min_y) + top,
                      static_cast<double>(max_x - min_x),
                      static_cast<double>(max_y - min_y) - top - bottom, scale};
}

nlohmann::json to_json(const ScreenBounds& bounds) {
  return {{"height", bounds.height},
          {"scale", bounds.scale},
          {"width", bounds.width},
          {"x", bounds.x},
          {"y", bounds.y}};
}

nlohmann::json monitor_areas_json(const std::vector<tovelin::platform::Monitor>& monitors) {
  nlohmann::json areas = nlohmann::json::array();
  for (const auto& monitor : monitors) {
    areas.push_back({{"height", double(monitor.work_area_size.height)},
                     {"width", double(monitor.work_area_size.width)},
                     {"x", double(monitor.work_area_position.x)},
                     {"y", double(monitor.work_area_position.y)}});
  }
  return areas;
}

}  // namespace tovelin_lib
