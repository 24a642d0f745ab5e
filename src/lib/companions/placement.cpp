/*
 * Finds where a companion panel goes beside the pet and moves it there. placement_area computes
 * the monitor's usable area, and place_beside picks a side inside it by a fixed order of
 * preference. position_panel_next_to_pet reads the pet's and the panel's sizes, moves the panel
 * and broadcasts the chosen placement. All geometry is in physical pixels; the constants are
 * logical and are scaled by the monitor's factor.
 */
#include "lib/companions/placement.hpp"

#include <algorithm>

#include "lib/context/context.hpp"
#include "platform/physical_pixels.hpp"

namespace tovelin_lib {

namespace {

// Logical pixels kept free at the monitor's top and bottom, and between the pet and the panel.
constexpr double kTopStrip = 25;
constexpr double kBottomStrip = 65;
constexpr double kGap = 10;
// A panel reporting a dimension this small has not been laid out yet.
constexpr double kUnsizedLimit = 10;

double clamp_between(double value, double low, double high) {
  // max first, then min: when the range is empty the upper bound wins.
  return std::min(std::max(value, low), high);
}

}  // namespace

nlohmann::ordered_json CompanionPlacement::to_json() const {
  nlohmann::ordered_json json;
  json["side"] = side;
  json["vertical"] = vertical;
  json["gap"] = gap;
  return json;
}

PlacementArea placement_area(const std::optional<tovelin::platform::Monitor>& monitor) {
  if (!monitor) {
    using tovelin::platform::kFallbackScreenHeight;
    using tovelin::platform::kFallbackScreenWidth;
    // With the fallback 1920 x 1080 screen this is left 0, top 25, right 1920, bottom 1015.
    return {0, kTopStrip, kFallbackScreenWidth, kFallbackScreenHeight - kBottomStrip, 1};
  }
  const double s = monitor->scale_factor;
  const double mx = monitor->position.x;
  const double my = monitor->position.y;
  return {mx, my + kTopStrip * s, mx + double(monitor->size.width),
          my + double(monitor->size.height) - kBottomStrip * s, s};
}

PanelSpot place_beside(const Rect& pet, double w, double h, const PlacementArea& area) {
  const double g = kGap * area.scale;
  const double cy = pet.y + pet.height / 2;
  const double side_y = clamp_between(cy - h / 2, area.top, area.bottom - h);
  const double centred_x = clamp_between(pet.x + pet.width / 2 - w / 2, area.left, area.right - w);
  const double right_x = pet.x + pet.width + g;
  const double left_x = pet.x - g - w;
  const double top_y = pet.y - g - h;
  const double below_y = pet.y + pet.height + g;

  PanelSpot spot;
  // Order of preference: right, left, above, below; when none fits, the right side pushed back
  // inside the area. Example: a pet at x 1800 that is 100 wide, a panel 300 wide, gap 10 and area
  // right 1920: 1910 + 300 overflows, while 1800 - 10 - 300 = 1490 fits, so left.
  if (right_x + w <= area.right) {
    spot = {right_x, side_y, {"right", "", 0}};
  } else if (left_x >= area.left) {
    spot = {left_x, side_y, {"left", "", 0}};
  } else if (top_y >= area.top) {
    spot = {centred_x, top_y, {"top", "above", 0}};
  } else if (below_y + h <= area.bottom) {
    spot = {centred_x, below_y, {"bottom", "below", 0}};
  } else {
    spot = {clamp_between(right_x, area.left, area.right - w), side_y, {"right", "", 0}};
  }
  // Side placements get their vertical word from comparing the two centres.
  if (spot.placement.vertical.empty()) {
    // Only a panel pushed up by the bottom edge ends up with its centre above the pet's.
    spot.placement.vertical = cy > spot.y + h / 2 ? "above" : "below";
  }
  // Reported back in logical pixels, so it is 10 at any scale.
  spot.placement.gap = g / area.scale;
  return spot;
}

tovelin::Result<std::optional<CompanionPlacement>> position_panel_next_to_pet(
    AppHandle& app, std::string_view label, double width, double height) {
  using Answer = std::optional<CompanionPlacement>;
  auto panel = app.windows.window(label);
  if (!panel) return Answer{};
  auto pet = app.windows.window("pet");
  if (!pet) return Answer{};

  auto pet_position = pet->outer_position();
  if (!pet_position) return std::move(pet_position).take_error();
  auto pet_size = pet->outer_size();
  if (!pet_size) return std::move(pet_size).take_error();

  auto monitor = pet->current_monitor();
  const PlacementArea area =
      placement_area(monitor.ok() ? monitor.value() : std::optional<tovelin::platform::Monitor>{});

  double w = width * area.scale;
  double h = height * area.scale;
  // A panel that is already laid out keeps its actual size, per dimension, instead of the
  // requested one.
  if (auto current = panel->outer_size(); current) {
    if (double(current->width) > kUnsizedLimit) w = current->width;
    if (double(current->height) > kUnsizedLimit) h = current->height;
  }

  const Rect pet_rect{double(pet_position->x), double(pet_position->y), double(pet_size->width),
                      double(pet_size->height)};
  const PanelSpot spot = place_beside(pet_rect, w, h, area);

  if (auto moved = panel->set_position({tovelin::platform::to_physical_coordinate(spot.x),
                                        tovelin::platform::to_physical_coordinate(spot.y)});
      !moved) {
    return std::move(moved).take_error();
  }
  (void)app.events.emit("companion-placement", spot.placement.to_json());
  if (label == "quick") (void)app.events.emit("quick-panel-direction", spot.placement.vertical);
  return Answer{spot.placement};
}

tovelin::Result<std::optional<CompanionPlacement>> position_panel_next_to_pet(
    AppHandle& app, std::string_view label) {
  const auto size = window_table_size(label);
  return position_panel_next_to_pet(app, label, size.width, size.height);
}

tovelin::Result<void> position_visible_companions(AppHandle& app) {
  // Quick first; an error placing it leaves the notepad unplaced.
  for (const char* label : {"quick", "notepad"}) {
    auto window = app.windows.window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    if (!visible.ok() || !visible.value()) continue;
    auto placed = position_panel_next_to_pet(app, label);
    if (!placed) return std::move(placed).take_error();
  }
  return {};
}

}  // namespace tovelin_lib
