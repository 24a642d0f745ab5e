// Putting the quick panel and the notepad beside the pet, inside the usable part of the
// pet's monitor, and telling the pages where they went.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/core/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

struct CompanionPlacement {
  std::string side;      // "right", "left", "top" or "bottom"
  std::string vertical;  // "above" or "below"
  double gap = 10.0;     // logical pixels

  // Keys in the order side, vertical, gap.
  nlohmann::ordered_json to_json() const;
  bool operator==(const CompanionPlacement&) const = default;
};

// Where a panel goes, in physical pixels, before the move.
struct PanelSpot {
  double x = 0;
  double y = 0;
  CompanionPlacement placement;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct PlacementArea {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double scale = 1;
};

// The free area of a monitor (strips kept free at the top and bottom); nullopt: a 1920 x 1080
// screen at scale 1.
PlacementArea placement_area(const std::optional<tovelin::platform::Monitor>& monitor);

// The side rule, pure: pet rectangle and panel size (w, h) in physical pixels.
PanelSpot place_beside(const Rect& pet, double panel_width, double panel_height,
                       const PlacementArea& area);

// Places one panel (label, requested logical size) beside the pet and broadcasts the result.
// nullopt when the panel or the pet window does not exist (nothing moved, nothing sent).
tovelin::Result<std::optional<CompanionPlacement>> position_panel_next_to_pet(
    AppHandle& app, std::string_view label, double width, double height);
// The same, requesting the panel's size in the window table.
tovelin::Result<std::optional<CompanionPlacement>> position_panel_next_to_pet(
    AppHandle& app, std::string_view label);

// Re-places whichever of the quick panel and the notepad are visible; the first error ends it.
tovelin::Result<void> position_visible_companions(AppHandle& app);

}  // namespace tovelin_lib
