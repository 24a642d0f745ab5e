/*
 * Tests the companion-window commands (quick panel, notepad, context menu, pet position) against a
 * FakeApp whose windows log each call and can be told to fail one operation. Each test builds a
 * fresh app and calls a command body through run. It then compares the window log, filtered by
 * actions, and the sent events with the expected order. StartCorner puts the pet near the
 * bottom-right corner of a 1920 x 1080 monitor at scale 1, so placements can be checked as exact
 * pixels. Failure cases set a window's failures entry, and that text then comes back as the
 * command's error.
 */
#include "lib/companions/companion_windows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/core/commands.hpp"
#include "support/fake_app.hpp"

namespace {

using tovelin::platform::PhysicalPosition;
using tovelin::platform::PhysicalSize;
using tovelin::testing::FakeApp;
using tovelin::testing::Monitor;
using tovelin_lib::commands::CommandResult;
using Body = CommandResult (*)(tovelin_lib::AppHandle&, const tovelin_lib::CommandArgs&);

using tovelin::testing::monitor;

// Calls a command body directly with an empty JSON object as arguments under the name "test", so
// no test here depends on argument parsing.
CommandResult run(FakeApp& app, Body body) {
  const nlohmann::json none = nlohmann::json::object();
  return body(app.handle, tovelin_lib::CommandArgs("test", none));
}

// The log without the read-only queries of the placement.
std::vector<std::string> actions(FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& entry : app.windows->log.entries) {
    // Placement reads outer position, outer size and monitor. Dropping these reads, for any
    // window, keeps the expectations to the moves, shows, hides and emits whose order matters.
    const bool query = entry.ends_with(".outer_position") || entry.ends_with(".outer_size") ||
                       entry.ends_with(".current_monitor");
    if (!query) out.push_back(entry);
  }
  return out;
}

// Event names in the order they were sent, for tests that only care which events went out.
std::vector<std::string> event_names(FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& event : app.events.sent) out.push_back(event.name);
  return out;
}

// Pet at (1718, 878) on a 1920 x 1080 monitor at scale 1, close to the bottom-right corner; the
// placement payload below reports the panel as left of and above it.
struct StartCorner : FakeApp {
  StartCorner() {
    windows->at("pet").position = {1718, 878};
    windows->at("pet").monitor = monitor(0, 0, 1920, 1080, 1);
  }
};

// Opening places the panel before checking visibility and again just before showing it. The log
// therefore holds two identical set_position calls, each followed by both placement events, and
// only then show, focus and the shown event.
TEST(CompanionWindows, OpeningTheQuickPanelPlacesItTwiceThenShowsAndFocuses) {
  StartCorner app;
  auto result = run(app, tovelin_lib::commands::toggle_quick_panel);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), nlohmann::json());
  EXPECT_EQ(actions(app),
            (std::vector<std::string>{"quick.set_position(1408,635)", "emit(companion-placement)",
                                      "emit(quick-panel-direction)", "quick.is_visible",
                                      "quick.set_position(1408,635)", "emit(companion-placement)",
                                      "emit(quick-panel-direction)", "quick.show",
                                      "quick.set_focus", "emit(quick-panel-shown)"}));
  // The shown event carries a null payload; the data travels in the placement events.
  EXPECT_TRUE(app.events.sent.back().payload.is_null());
  // The placement reaches the pages with its keys in their order.
  EXPECT_EQ(app.events.sent.front().payload.dump(),
            R"({"side":"left","vertical":"above","gap":10.0})");
}

// With the pet at (100, 400) the panel lands at (310, 310). Closing places it once, finds it
// visible and hides it, with no second placement.
TEST(CompanionWindows, ClosingTheQuickPanelMovesItWithThePetThenHides) {
  StartCorner app;
  app.windows->at("quick").visible = true;
  app.windows->at("pet").position = {100, 400};
  ASSERT_TRUE(run(app, tovelin_lib::commands::toggle_quick_panel).ok());
  EXPECT_EQ(actions(app), (std::vector<std::string>{
                              "quick.set_position(310,310)", "emit(companion-placement)",
                              "emit(quick-panel-direction)", "quick.is_visible", "quick.hide"}));
  EXPECT_FALSE(app.windows->at("quick").visible);
}

// The notepad checks visibility first and places itself only when about to open, sending just the
// placement event and no direction event. The second call hides it and logs no move and no event.
TEST(CompanionWindows, NotepadToggles) {
  StartCorner app;
  ASSERT_TRUE(run(app, tovelin_lib::commands::toggle_notepad).ok());
  EXPECT_EQ(actions(app),
            (std::vector<std::string>{"notepad.is_visible", "notepad.set_position(1428,655)",
                                      "emit(companion-placement)", "notepad.show",
                                      "notepad.set_focus", "emit(notepad-shown)"}));
  app.windows->log.entries.clear();
  ASSERT_TRUE(run(app, tovelin_lib::commands::toggle_notepad).ok());
  EXPECT_EQ(actions(app), (std::vector<std::string>{"notepad.is_visible", "notepad.hide"}));
}

// With no quick window the quick-panel toggle opens the notepad instead; once neither window
// exists the toggle still succeeds and does nothing.
TEST(CompanionWindows, WithoutAQuickPanelTheToggleOpensTheNotepad) {
  StartCorner app;
  app.windows->remove("quick");
  ASSERT_TRUE(run(app, tovelin_lib::commands::toggle_quick_panel).ok());
  EXPECT_TRUE(app.windows->at("notepad").visible);
  EXPECT_EQ(event_names(app), (std::vector<std::string>{"companion-placement", "notepad-shown"}));

  app.windows->remove("notepad");
  EXPECT_TRUE(run(app, tovelin_lib::commands::toggle_quick_panel).ok()) << "nothing to toggle";
}

// Without a pet there is no anchor: neither panel is moved, no placement event is sent, and the
// only event is the "-shown" one.
TEST(CompanionWindows, WithoutAPetThePanelsOpenWhereTheyWere) {
  for (Body body :
       {tovelin_lib::commands::toggle_quick_panel, tovelin_lib::commands::toggle_notepad}) {
    FakeApp app;
    app.windows->remove("pet");
    ASSERT_TRUE(run(app, body).ok());
    ASSERT_EQ(app.events.sent.size(), 1u);
    EXPECT_TRUE(app.events.sent[0].name.ends_with("-shown"));
    for (const auto& entry : app.windows->log.entries) {
      EXPECT_EQ(entry.find("set_position"), std::string::npos) << entry;
    }
  }
}

// The quick toggle places before it checks visibility. An unreadable pet position therefore fails
// it both when opening and when closing, leaves the visibility as it was and sends no event.
TEST(CompanionWindows, UnreadablePetPositionRejectsTheQuickPanelEitherWay) {
  for (bool visible : {false, true}) {
    StartCorner app;
    app.windows->at("pet").failures["outer_position"] = "pet position unknown";
    app.windows->at("quick").visible = visible;
    auto quick = run(app, tovelin_lib::commands::toggle_quick_panel);
    ASSERT_FALSE(quick.ok());
    EXPECT_EQ(quick.error(), "pet position unknown");
    EXPECT_EQ(app.windows->at("quick").visible, visible);
    EXPECT_TRUE(app.events.sent.empty());
  }
  // The notepad checks visibility first, so hiding it needs no pet position and succeeds; opening
  // it again then fails with the pet's error and leaves it hidden.
  StartCorner app;
  app.windows->at("pet").failures["outer_position"] = "pet position unknown";
  app.windows->at("notepad").visible = true;
  EXPECT_TRUE(run(app, tovelin_lib::commands::toggle_notepad).ok()) << "hiding needs no placement";
  EXPECT_FALSE(app.windows->at("notepad").visible);
  auto open = run(app, tovelin_lib::commands::toggle_notepad);
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error(), "pet position unknown");
  EXPECT_FALSE(app.windows->at("notepad").visible);
}

// Each case fails one operation on one window and lists the events that went out before that
// failure stopped the toggle.
TEST(CompanionWindows, FailedWindowOperationsStopTheToggles) {
  struct Case {
    const char* name;
    Body body;
    const char* window;
    const char* operation;
    bool start_visible;
    std::vector<std::string> events;
  };
  namespace c = tovelin_lib::commands;
  // "quick hide" starts visible, so only the first placement (two events) runs before hide fails.
  // "quick move" fails on the first set_position, before any event. A failed show or focus leaves
  // out the shown event.
  const Case cases[] = {
      {"quick show",
       c::toggle_quick_panel,
       "quick",
       "show",
       false,
       {"companion-placement", "quick-panel-direction", "companion-placement",
        "quick-panel-direction"}},
      {"quick focus",
       c::toggle_quick_panel,
       "quick",
       "set_focus",
       false,
       {"companion-placement", "quick-panel-direction", "companion-placement",
        "quick-panel-direction"}},
      {"quick hide",
       c::toggle_quick_panel,
       "quick",
       "hide",
       true,
       {"companion-placement", "quick-panel-direction"}},
      {"quick move", c::toggle_quick_panel, "quick", "set_position", false, {}},
      {"notepad show", c::toggle_notepad, "notepad", "show", false, {"companion-placement"}},
      {"notepad focus", c::toggle_notepad, "notepad", "set_focus", false, {"companion-placement"}},
      {"notepad hide", c::toggle_notepad, "notepad", "hide", true, {}},
      {"notepad move", c::toggle_notepad, "notepad", "set_position", false, {}},
  };
  for (const Case& test : cases) {
    StartCorner app;
    auto& window = app.windows->at(test.window);
    window.visible = test.start_visible;
    // The failure text doubles as the expected error, which checks that the error is passed up
    // unchanged.
    window.failures[test.operation] = std::string(test.operation) + " refused";
    auto result = run(app, test.body);
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error(), std::string(test.operation) + " refused") << test.name;
    EXPECT_EQ(event_names(app), test.events) << test.name;
  }
}

// An is_visible error is read as hidden, so the panel, though actually visible, is opened again
// rather than hidden.
TEST(CompanionWindows, FailedVisibilityQueryCountsAsHidden) {
  StartCorner app;
  auto& quick = app.windows->at("quick");
  quick.visible = true;
  quick.failures["is_visible"] = "lost";
  ASSERT_TRUE(run(app, tovelin_lib::commands::toggle_quick_panel).ok());
  EXPECT_EQ(event_names(app).back(), "quick-panel-shown");
}

TEST(CompanionWindows, ContextMenuBesideThePet) {
  struct Case {
    const char* name;
    std::optional<Monitor> monitor;
    PhysicalPosition pet;
    PhysicalSize pet_size;
    PhysicalSize size;
    PhysicalPosition expected;
  };
  // The menu sits 8 pixels beside the pet at scale 1, scaled with the monitor factor. At the start
  // corner it goes left: 1718 - 220 - 8 = 1490. At (100, 400) it goes right: 100 + 200 + 8 = 308.
  // At scale 2 it is 3436 - 440 - 16 = 2980, and at 1.25 it is 1930 + 250 + 10 = 2190. Without a
  // monitor the start-corner y is 740 instead of 732.
  const Case cases[] = {
      {"start corner: left of the pet",
       monitor(0, 0, 1920, 1080, 1),
       {1718, 878},
       {200, 200},
       {220, 340},
       {1490, 732}},
      {"pet at (100, 400): right of it",
       monitor(0, 0, 1920, 1080, 1),
       {100, 400},
       {200, 200},
       {220, 340},
       {308, 436}},
      {"no monitor: no margins", std::nullopt, {1718, 878}, {200, 200}, {220, 340}, {1490, 740}},
      {"scale 2", monitor(0, 0, 3840, 2160, 2), {3436, 1756}, {400, 400}, {440, 680}, {2980, 1464}},
      {"neither side fits: centred and clamped",
       monitor(0, 0, 300, 400, 1),
       {50, 50},
       {200, 200},
       {220, 340},
       {40, 52}},
      {"second monitor at 1.25",
       monitor(1920, 0, 2560, 1440, 1.25),
       {1930, 100},
       {250, 250},
       {275, 425},
       {2190, 145}},
  };
  // A plain FakeApp rather than StartCorner, so the pet's position, size and monitor come only
  // from the case.
  for (const Case& c : cases) {
    FakeApp app;
    auto& pet = app.windows->at("pet");
    pet.position = c.pet;
    pet.set_size_direct(c.pet_size);
    pet.monitor = c.monitor;
    ASSERT_TRUE(run(app, tovelin_lib::commands::show_fab_context_menu).ok()) << c.name;
    const std::string size = "fab-menu.set_size(" + std::to_string(c.size.width) + "," +
                             std::to_string(c.size.height) + ")";
    const std::string move = "fab-menu.set_position(" + std::to_string(c.expected.x) + "," +
                             std::to_string(c.expected.y) + ")";
    // The menu is hidden first, then sized, moved, shown and focused, and no event is sent.
    EXPECT_EQ(actions(app), (std::vector<std::string>{"fab-menu.hide", size, move, "fab-menu.show",
                                                      "fab-menu.set_focus"}))
        << c.name;
    EXPECT_TRUE(app.events.sent.empty());
  }
}

TEST(CompanionWindows, ContextMenuFailures) {
  struct Case {
    const char* name;
    const char* remove;
    const char* window;
    const char* operation;
    const char* error;
    std::size_t actions;  // logged actions on fab-menu
  };
  const Case cases[] = {
      {"no anchor", "pet", nullptr, nullptr, "FAB window not found", 0},
      {"no menu", "fab-menu", nullptr, nullptr, "FAB menu window not found", 0},
      {"anchor position", nullptr, "pet", "outer_position", "outer_position refused", 0},
      {"anchor size", nullptr, "pet", "outer_size", "outer_size refused", 0},
      {"size", nullptr, "fab-menu", "set_size", "set_size refused", 2},
      {"move", nullptr, "fab-menu", "set_position", "set_position refused", 3},
      {"show", nullptr, "fab-menu", "show", "show refused", 4},
      {"focus", nullptr, "fab-menu", "set_focus", "set_focus refused", 5},
  };
  // Failing operations are still logged. So "size" counts 2 menu entries (hide and the failed
  // set_size), while anchor failures count 0 because the anchor is read before the menu is
  // touched, even before it is hidden.
  for (const Case& c : cases) {
    StartCorner app;
    if (c.remove) app.windows->remove(c.remove);
    if (c.window) app.windows->at(c.window).failures[c.operation] = c.error;
    auto result = run(app, tovelin_lib::commands::show_fab_context_menu);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    std::size_t menu_actions = 0;
    for (const auto& entry : actions(app)) menu_actions += entry.starts_with("fab-menu.");
    EXPECT_EQ(menu_actions, c.actions) << c.name;
  }

  // A failed hide before placing is ignored: the menu is still shown and the command succeeds.
  StartCorner hide_fails;
  hide_fails.windows->at("fab-menu").failures["hide"] = "hide refused";
  EXPECT_TRUE(run(hide_fails, tovelin_lib::commands::show_fab_context_menu).ok());
  EXPECT_TRUE(hide_fails.windows->at("fab-menu").visible);
}

// When a "fab" window exists it anchors both the position query and the menu. The 60 x 60 window
// at (500, 500) puts the menu at x = 500 + 60 + 8 = 568.
TEST(CompanionWindows, FabWindowIsTheAnchorWhenItExists) {
  StartCorner app;
  auto& fab = app.windows->add("fab", "Fab", {60, 60});
  fab.position = {500, 500};
  EXPECT_EQ(run(app, tovelin_lib::commands::get_fab_position).value().dump(), "[500.0,500.0]");
  ASSERT_TRUE(run(app, tovelin_lib::commands::show_fab_context_menu).ok());
  EXPECT_EQ(app.windows->at("fab-menu").position, (PhysicalPosition{568, 510}));
}

// Without a fab window the position is the pet's outer position, as a two-element JSON array of
// doubles. The pet's read error passes through, and with no pet the error is "FAB window not
// found".
TEST(CompanionWindows, FabPositionIsThePetsOuterPosition) {
  StartCorner app;
  auto position = run(app, tovelin_lib::commands::get_fab_position);
  ASSERT_TRUE(position.ok());
  EXPECT_EQ(position.value().dump(), "[1718.0,878.0]");

  app.windows->at("pet").failures["outer_position"] = "no position";
  EXPECT_EQ(run(app, tovelin_lib::commands::get_fab_position).error(), "no position");
  app.windows->remove("pet");
  EXPECT_EQ(run(app, tovelin_lib::commands::get_fab_position).error(), "FAB window not found");
}

// Hiding checks visibility first. An is_visible error counts as hidden, so the command succeeds
// without hiding; a hide error fails it.
TEST(CompanionWindows, HidingTheContextMenu) {
  struct Case {
    const char* name;
    bool visible;
    const char* failing;
    bool ok;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"visible", true, nullptr, true, {"fab-menu.is_visible", "fab-menu.hide"}},
      {"hidden", false, nullptr, true, {"fab-menu.is_visible"}},
      {"visibility unknown", true, "is_visible", true, {"fab-menu.is_visible"}},
      {"hide fails", true, "hide", false, {"fab-menu.is_visible", "fab-menu.hide"}},
  };
  for (const Case& c : cases) {
    StartCorner app;
    app.windows->at("fab-menu").visible = c.visible;
    if (c.failing) app.windows->at("fab-menu").failures[c.failing] = "refused";
    auto result = run(app, tovelin_lib::commands::hide_fab_context_menu);
    EXPECT_EQ(result.ok(), c.ok) << c.name;
    EXPECT_EQ(actions(app), c.log) << c.name;
  }
  // A missing menu window is not an error for hiding.
  FakeApp missing;
  missing.windows->remove("fab-menu");
  EXPECT_TRUE(run(missing, tovelin_lib::commands::hide_fab_context_menu).ok());
}

// fab_click hides the menu first, so is_visible opens the log, and drops that step's error. It
// then toggles the quick panel, whose errors are returned.
TEST(CompanionWindows, FabClickHidesTheMenuThenTogglesTheQuickPanel) {
  StartCorner app;
  app.windows->at("fab-menu").visible = true;
  app.windows->at("fab-menu").failures["hide"] = "refused";
  auto result = run(app, tovelin_lib::commands::fab_click);
  ASSERT_TRUE(result.ok()) << "the menu's failure is dropped";
  EXPECT_EQ(actions(app).front(), "fab-menu.is_visible");
  EXPECT_TRUE(app.windows->at("quick").visible);
  EXPECT_EQ(event_names(app).back(), "quick-panel-shown");

  StartCorner failing;
  failing.windows->at("quick").failures["show"] = "show refused";
  EXPECT_EQ(run(failing, tovelin_lib::commands::fab_click).error(), "show refused");
}

// update_quick_panel_position runs only the placement step. It sends the two placement events and
// returns placement errors such as a failed pet size read.
TEST(CompanionWindows, UpdatePositionAnswersThePlacementError) {
  StartCorner app;
  app.windows->at("quick").visible = true;
  ASSERT_TRUE(run(app, tovelin_lib::commands::update_quick_panel_position).ok());
  EXPECT_EQ(event_names(app),
            (std::vector<std::string>{"companion-placement", "quick-panel-direction"}));
  app.windows->at("pet").failures["outer_size"] = "size unknown";
  EXPECT_EQ(run(app, tovelin_lib::commands::update_quick_panel_position).error(), "size unknown");
}

}  // namespace
