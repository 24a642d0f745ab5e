/*
 * Checks how position_panel_next_to_pet and position_visible_companions move a companion panel
 * beside the pet window and then broadcast where it went. Each case builds a fresh FakeApp, sets
 * window positions, sizes, monitors and failure entries directly, calls the placement function,
 * and reads back the panel's recorded position, the returned placement and the events sent. The
 * expected numbers fit a 10-logical-pixel gap and a free area that drops 25 logical pixels at the
 * top and 65 at the bottom, each multiplied by the monitor scale. A call returns an error when a
 * required window query or the move fails, an empty optional when a window is missing, and
 * otherwise a placement followed by its events.
 */
#include "lib/companions/placement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_app.hpp"

namespace {

using tovelin::platform::PhysicalPosition;
using tovelin::platform::PhysicalSize;
using tovelin::testing::FakeApp;
using tovelin::testing::Monitor;

using tovelin::testing::monitor;

// With a 200 x 200 pet at (1718, 878), this monitor gives the free area 25 .. 1015 that most cases
// below work against.
const Monitor kFullHd = monitor(0, 0, 1920, 1080, 1);

// Only the moves and the events, in order.
std::vector<std::string> moves_and_events(FakeApp& app) {
  // Keeps only the moves and the emits, so the expected lists stay independent of show, focus or
  // query entries that the fake also logs.
  std::vector<std::string> out;
  for (const auto& entry : app.windows->log.entries) {
    // Emits are logged as "emit(name)" and moves as "window.set_position(x,y)", so the prefix and
    // substring tests separate them.
    if (entry.find("set_position") != std::string::npos || entry.starts_with("emit(")) {
      out.push_back(entry);
    }
  }
  return out;
}

// Start corner as a trace: the pet's left edge 1718 minus gap 10 minus width 300 gives x 1408, and
// the area bottom 1015 minus height 380 gives y 635.
TEST(Placement, PanelGoesBesideThePetInsideTheFreeArea) {
  struct Case {
    const char* name;
    std::optional<Monitor> monitor;
    PhysicalPosition pet;
    PhysicalSize pet_size;
    // Measured size; 0 or 10 in a dimension makes the function fall back to the 300 x 380 passed
    // to the call, scaled by the monitor.
    PhysicalSize panel_reports;  // the panel's current outer size
    PhysicalPosition expected;
    const char* side;
    const char* vertical;
  };
  // In "pet at (100, 400)" x is 100 + 200 + 10 = 310, and y is the pet centre 500 minus half of
  // 380, which is 310. The scale-2 case doubles the gap and strips: 3436 − 20 − 600 = 2816 and
  // 2030 − 760 = 1270. In the scale-1.25 case the unsized panel becomes 375 x 475, and 3839.5 and
  // 883.75 have their fractions dropped.
  const Case cases[] = {
      {"start corner", kFullHd, {1718, 878}, {200, 200}, {300, 380}, {1408, 635}, "left", "above"},
      {"pet at (100, 400)",
       kFullHd,
       {100, 400},
       {200, 200},
       {300, 380},
       {310, 310},
       "right",
       "below"},
      {"scale 2: gap 20, strips 50 and 130",
       monitor(0, 0, 3840, 2160, 2),
       {3436, 1756},
       {400, 400},
       {600, 760},
       {2816, 1270},
       "left",
       "above"},
      {"scale 1.25 on the right monitor, unsized panel",
       monitor(1920, 0, 2560, 1440, 1.25),
       {4227, 1187},
       {250, 250},
       {0, 0},
       {3839, 883},
       "left",
       "above"},
      {"no monitor: bottom edge 1015",
       std::nullopt,
       {100, 900},
       {200, 200},
       {300, 380},
       {310, 635},
       "right",
       "above"},
      {"panel taller than the area stays whole",
       monitor(0, 0, 1920, 600, 1),
       {100, 200},
       {200, 200},
       {300, 600},
       {310, -65},
       "right",
       "above"},
      {"tiny monitor: clamped fallback on the right",
       monitor(0, 0, 400, 300, 1),
       {100, 50},
       {200, 200},
       {300, 380},
       {100, -145},
       "right",
       "above"},
      {"narrow monitor: above the pet",
       monitor(0, 0, 500, 1080, 1),
       {100, 600},
       {200, 200},
       {300, 380},
       {50, 210},
       "top",
       "above"},
      {"narrow monitor: below the pet",
       monitor(0, 0, 500, 1080, 1),
       {100, 100},
       {200, 200},
       {300, 380},
       {50, 310},
       "bottom",
       "below"},
      {"exactly fits on the right",
       kFullHd,
       {1410, 400},
       {200, 200},
       {300, 380},
       {1620, 310},
       "right",
       "below"},
      {"sizes of 10 px or less use the requested size",
       kFullHd,
       {100, 400},
       {200, 200},
       {10, 500},
       {310, 250},
       "right",
       "below"},
  };
  // Traces for the edge cases: the 600-high monitor puts the panel's bottom at 535, so y = 535 −
  // 600 = −65 and the panel is not shrunk. On the 400 x 300 monitor neither side fits, so x
  // becomes 400 − 300 = 100. On the 500-wide monitor the panel is centred on the pet at x 200 −
  // 150 = 50, and sits either at 600 − 10 − 380 = 210 or at 100 + 200 + 10 = 310.
  for (const Case& c : cases) {
    // A fresh app per case, so positions, sizes and events from one case never carry over into the
    // next.
    FakeApp app;
    auto& pet = app.windows->at("pet");
    pet.position = c.pet;
    pet.set_size_direct(c.pet_size);
    pet.monitor = c.monitor;
    auto& quick = app.windows->at("quick");
    quick.set_size_direct(c.panel_reports);

    auto placed = tovelin_lib::position_panel_next_to_pet(app.handle, "quick", 300, 380);
    ASSERT_TRUE(placed.ok()) << c.name << ": " << placed.error();
    ASSERT_TRUE(placed.value().has_value()) << c.name;
    EXPECT_EQ(quick.position, c.expected) << c.name;
    EXPECT_EQ(placed.value()->side, c.side) << c.name;
    EXPECT_EQ(placed.value()->vertical, c.vertical) << c.name;
    // The gap is reported in logical pixels: 10.0 even in the scale-2 case, where the panel
    // actually sits 20 physical pixels away.
    EXPECT_EQ(placed.value()->gap, 10.0) << c.name;
  }
}

// No monitor size is set here, so the start-corner placement (left, above) is expected, as in the
// first case above.
TEST(Placement, BroadcastsThePlacementAndTheQuickPanelDirection) {
  FakeApp app;
  app.windows->at("pet").position = {1718, 878};
  app.windows->at("pet").monitor = kFullHd;
  ASSERT_TRUE(tovelin_lib::position_panel_next_to_pet(app.handle, "quick", 300, 380).ok());
  // The quick panel gets two events, the placement and then its direction, both sent with no
  // target so that every page receives them.
  ASSERT_EQ(app.events.sent.size(), 2u);
  EXPECT_EQ(app.events.sent[0].name, "companion-placement");
  EXPECT_FALSE(app.events.sent[0].target.has_value());
  EXPECT_EQ(app.events.sent[0].payload,
            (nlohmann::ordered_json{{"side", "left"}, {"vertical", "above"}, {"gap", 10.0}}));
  // The gap must be serialised as a floating-point number, even when the placement is built from
  // the integer 10 as on the next line.
  EXPECT_TRUE(app.events.sent[0].payload["gap"].is_number_float());
  EXPECT_EQ(app.events.sent[1].name, "quick-panel-direction");
  EXPECT_FALSE(app.events.sent[1].target.has_value());
  EXPECT_EQ(app.events.sent[1].payload, "above");

  // Fixes the key order and the "10.0" spelling of the serialised placement.
  EXPECT_EQ(tovelin_lib::CompanionPlacement({"left", "above", 10}).to_json().dump(),
            R"({"side":"left","vertical":"above","gap":10.0})");

  FakeApp notepad;
  ASSERT_TRUE(tovelin_lib::position_panel_next_to_pet(notepad.handle, "notepad", 280, 360).ok());
  // The direction event belongs only to the window named "quick"; any other companion gets the
  // placement event alone.
  ASSERT_EQ(notepad.events.sent.size(), 1u) << "no direction for the notepad";
  EXPECT_EQ(notepad.events.sent[0].name, "companion-placement");
}

// Scale-2 traces: a measured height of 500 gives y 600 − 250 = 350. A height of 10, zero sizes or
// a failed size query use 380 x 2 = 760, which gives 600 − 380 = 220. Each dimension falls back on
// its own, so a width of 10 alone leaves y unchanged.
TEST(Placement, PanelSizeFallsBackPerDimensionOrWhollyOnAFailedQuery) {
  struct Case {
    const char* name;
    PhysicalSize reports;
    bool query_fails;
    PhysicalPosition expected;
  };
  // Scale 2, pet 400 x 400 at (100, 400): right x = 520, centre 600, area 50 .. 2030.
  const Case cases[] = {
      {"measured", {500, 500}, false, {520, 350}},
      {"width 10, height measured", {10, 500}, false, {520, 350}},
      {"height 10 uses 380 x 2", {500, 10}, false, {520, 220}},
      {"both unsized", {0, 0}, false, {520, 220}},
      {"query fails", {500, 500}, true, {520, 220}},
  };
  // Asked with the size, or with none: the window table's 300 x 380 then.
  for (const bool from_table : {false, true}) {
    for (const Case& c : cases) {
      FakeApp app;
      auto& pet = app.windows->at("pet");
      pet.position = {100, 400};
      pet.set_size_direct({400, 400});
      pet.monitor = monitor(0, 0, 3840, 2160, 2);
      auto& quick = app.windows->at("quick");
      quick.set_size_direct(c.reports);
      // Makes the panel's outer_size query fail; the whole measured size is then dropped, not just
      // one dimension.
      if (c.query_fails) quick.failures["outer_size"] = "gone";
      // Called without a size, the function takes 300 x 380 from its window table, so both
      // branches must give the same positions.
      auto placed = from_table
                        ? tovelin_lib::position_panel_next_to_pet(app.handle, "quick")
                        : tovelin_lib::position_panel_next_to_pet(app.handle, "quick", 300, 380);
      ASSERT_TRUE(placed.ok());
      EXPECT_EQ(quick.position, c.expected) << c.name << (from_table ? " (table size)" : "");
    }
  }
}

// Pet position and size, and the panel move, are needed to place the panel, so their failures are
// returned as errors with no events. A failed monitor or panel-size query only falls back to
// defaults, and the placement still goes ahead with both events.
TEST(Placement, FailuresOfThePetQueriesAndTheMoveAreAnswered) {
  struct Case {
    const char* window;
    const char* operation;
    bool is_error;
    std::size_t events;
  };
  const Case cases[] = {
      {"pet", "outer_position", true, 0}, {"pet", "outer_size", true, 0},
      {"quick", "set_position", true, 0}, {"pet", "current_monitor", false, 2},
      {"quick", "outer_size", false, 2},
  };
  for (const Case& c : cases) {
    FakeApp app;
    app.windows->at(c.window).failures[c.operation] = std::string(c.operation) + " failed";
    auto placed = tovelin_lib::position_panel_next_to_pet(app.handle, "quick", 300, 380);
    // The error text is the failing operation's message, passed through unchanged.
    EXPECT_EQ(!placed.ok(), c.is_error) << c.window << "." << c.operation;
    if (!placed.ok()) {
      EXPECT_EQ(placed.error(), std::string(c.operation) + " failed");
    }
    EXPECT_EQ(app.events.sent.size(), c.events) << c.window << "." << c.operation;
  }

  // A failed emit is ignored: the move has already happened, and the call still succeeds.
  FakeApp sends_fail;
  sends_fail.events.failure = "no pages";
  EXPECT_TRUE(tovelin_lib::position_panel_next_to_pet(sends_fail.handle, "quick", 300, 380).ok());
}

// A missing panel or pet is not an error: the call succeeds with no placement, moves nothing and
// sends nothing.
TEST(Placement, MissingPanelOrPetIsNoPlacement) {
  for (const char* missing : {"quick", "pet"}) {
    FakeApp app;
    app.windows->remove(missing);
    auto placed = tovelin_lib::position_panel_next_to_pet(app.handle, "quick", 300, 380);
    ASSERT_TRUE(placed.ok()) << missing;
    // An empty optional inside an ok result marks "nothing to place", as distinct from a failure.
    EXPECT_FALSE(placed.value().has_value()) << missing;
    EXPECT_TRUE(moves_and_events(app).empty()) << missing;
  }
}

// The quick panel is placed before the notepad. The notepad's 280 x 360 size gives 1718 − 10 − 280
// = 1428 and 1015 − 360 = 655, and its placement sends no direction event.
TEST(Placement, VisibleCompanionsAreReplacedQuickPanelFirst) {
  struct Case {
    const char* name;
    bool quick_visible;
    bool notepad_visible;
    bool quick_visibility_fails;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"both",
       true,
       true,
       false,
       {"quick.set_position(1408,635)", "emit(companion-placement)", "emit(quick-panel-direction)",
        "notepad.set_position(1428,655)", "emit(companion-placement)"}},
      {"notepad only",
       false,
       true,
       false,
       {"notepad.set_position(1428,655)", "emit(companion-placement)"}},
      {"quick visibility fails: hidden",
       true,
       true,
       true,
       {"notepad.set_position(1428,655)", "emit(companion-placement)"}},
      {"neither", false, false, false, {}},
  };
  for (const Case& c : cases) {
    FakeApp app;
    app.windows->at("pet").position = {1718, 878};
    app.windows->at("quick").visible = c.quick_visible;
    app.windows->at("notepad").visible = c.notepad_visible;
    // A failed visibility query counts as hidden, so the quick panel is skipped without an error
    // and the notepad is still placed.
    if (c.quick_visibility_fails) app.windows->at("quick").failures["is_visible"] = "lost";
    ASSERT_TRUE(tovelin_lib::position_visible_companions(app.handle).ok()) << c.name;
    EXPECT_EQ(moves_and_events(app), c.expected) << c.name;
  }
}

// The quick panel's failed move returns its error at once, so the notepad, placed second, is never
// moved.
TEST(Placement, FirstFailedReplacementEndsIt) {
  FakeApp app;
  app.windows->at("pet").position = {1718, 878};
  app.windows->at("quick").visible = true;
  app.windows->at("notepad").visible = true;
  app.windows->at("quick").failures["set_position"] = "move refused";
  auto result = tovelin_lib::position_visible_companions(app.handle);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "move refused");
  EXPECT_EQ(moves_and_events(app), (std::vector<std::string>{"quick.set_position(1408,635)"}));

  // A missing quick panel is skipped rather than treated as a failure, so the notepad still gets
  // its move and its placement event.
  FakeApp missing;
  missing.windows->remove("quick");
  missing.windows->at("notepad").visible = true;
  EXPECT_TRUE(tovelin_lib::position_visible_companions(missing.handle).ok());
  // Two entries: the notepad's move and its companion-placement emit.
  EXPECT_EQ(moves_and_events(missing).size(), 2u);
}

}  // namespace
