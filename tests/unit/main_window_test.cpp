/*
 * Checks the window commands that act on the window labelled "main", using a FakeApp whose windows
 * log each operation and whose event sink records broadcasts. Each command body is called directly
 * with empty JSON arguments through run. The tests pin the exact order of window operations and
 * show that a missing main window is a silent success. They also show that the first failing
 * operation's text becomes the error and stops later steps, and that show_settings broadcasts
 * open-settings only after show and focus succeed.
 */
#include "lib/app/main_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/app/dispatch.hpp"
#include "lib/core/commands.hpp"
#include "support/fake_app.hpp"

namespace {

using tovelin::testing::FakeApp;
using tovelin_lib::commands::CommandResult;
using Body = CommandResult (*)(tovelin_lib::AppHandle&, const tovelin_lib::CommandArgs&);

// Calls a command body with an empty JSON object as its arguments, so every command here runs
// without parameters.
CommandResult run(FakeApp& app, Body body) {
  const nlohmann::json none = nlohmann::json::object();
  return body(app.handle, tovelin_lib::CommandArgs("test", none));
}

// The page's name for showing the main window runs the same body as expand_panel.
const Body kOpenFullPanel = tovelin_lib::find_task_command("open_full_panel");

// Returns a copy of the log, so later commands do not change a vector a test already holds.
std::vector<std::string> log_of(FakeApp& app) {
  return app.windows->log.entries;
}

// Each case starts from a fresh FakeApp with the maximized flag preset. window_maximize first
// queries the state, then calls maximize or unmaximize. is_maximized answers the flag as a JSON
// bool, and every other command answers null.
TEST(MainWindow, CommandsActOnMainInOrder) {
  namespace c = tovelin_lib::commands;
  struct Case {
    const char* name;
    Body body;
    bool start_maximized;
    std::vector<std::string> log;
    nlohmann::json answer;
  };
  const Case cases[] = {
      {"expand_panel", c::expand_panel, false, {"main.show", "main.set_focus"}, nullptr},
      {"open_full_panel", kOpenFullPanel, false, {"main.show", "main.set_focus"}, nullptr},
      {"show_settings",
       c::show_settings,
       false,
       {"main.show", "main.set_focus", "emit(open-settings)"},
       nullptr},
      {"collapse_panel", c::collapse_panel, false, {"main.hide"}, nullptr},
      {"window_close", c::window_close, false, {"main.hide"}, nullptr},
      {"window_minimize", c::window_minimize, false, {"main.minimize"}, nullptr},
      {"window_maximize",
       c::window_maximize,
       false,
       {"main.is_maximized", "main.maximize"},
       nullptr},
      {"window_maximize when maximised",
       c::window_maximize,
       true,
       {"main.is_maximized", "main.unmaximize"},
       nullptr},
      {"is_maximized", c::is_maximized, false, {"main.is_maximized"}, false},
      {"is_maximized when maximised", c::is_maximized, true, {"main.is_maximized"}, true},
  };
  for (const Case& test : cases) {
    FakeApp app;
    app.windows->at("main").maximized = test.start_maximized;
    auto result = run(app, test.body);
    ASSERT_TRUE(result.ok()) << test.name << ": " << result.error();
    EXPECT_EQ(result.value(), test.answer) << test.name;
    EXPECT_EQ(log_of(app), test.log) << test.name;
  }
}

// With no main window, every command succeeds, logs nothing and sends no event. is_maximized
// answers false and the rest answer null.
TEST(MainWindow, MissingMainWindowIsSuccessWithoutEffect) {
  namespace c = tovelin_lib::commands;
  for (Body body : {c::expand_panel, kOpenFullPanel, c::show_settings, c::collapse_panel,
                    c::window_close, c::window_minimize, c::window_maximize, c::is_maximized}) {
    FakeApp app;
    app.windows->remove("main");
    auto result = run(app, body);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), body == c::is_maximized ? nlohmann::json(false) : nlohmann::json());
    EXPECT_TRUE(log_of(app).empty());
    EXPECT_TRUE(app.events.sent.empty());
  }
}

// An entry in failures keyed by an operation's name makes that operation fail with the given text.
// The log still records the failing call, but nothing after it runs. For example, expand_panel
// failing at show never reaches set_focus.
TEST(MainWindow, FailedOperationRejectsWithItsTextAndStops) {
  namespace c = tovelin_lib::commands;
  struct Case {
    const char* name;
    Body body;
    const char* failing;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"expand_panel, show", c::expand_panel, "show", {"main.show"}},
      {"expand_panel, focus", c::expand_panel, "set_focus", {"main.show", "main.set_focus"}},
      {"show_settings, show", c::show_settings, "show", {"main.show"}},
      {"show_settings, focus", c::show_settings, "set_focus", {"main.show", "main.set_focus"}},
      {"collapse_panel", c::collapse_panel, "hide", {"main.hide"}},
      {"window_close", c::window_close, "hide", {"main.hide"}},
      {"window_minimize", c::window_minimize, "minimize", {"main.minimize"}},
      {"window_maximize", c::window_maximize, "maximize", {"main.is_maximized", "main.maximize"}},
      {"is_maximized", c::is_maximized, "is_maximized", {"main.is_maximized"}},
  };
  for (const Case& test : cases) {
    FakeApp app;
    // The error text is derived from the operation's name, so for "hide" the expected error is "no
    // hide".
    app.windows->at("main").failures[test.failing] = std::string("no ") + test.failing;
    auto result = run(app, test.body);
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error(), std::string("no ") + test.failing) << test.name;
    EXPECT_EQ(log_of(app), test.log) << test.name;
    // show_settings broadcasts only after show and focus have both succeeded.
    EXPECT_TRUE(app.events.sent.empty()) << test.name << ": no open-settings after a failure";
  }
}

// Two runs toggle the window on and then off. With the query failing while the window is
// maximized, window_maximize still succeeds and calls maximize, acting as if the window were not
// maximized. The is_maximized command alone rejects with the query's text instead.
TEST(MainWindow, MaximiseTogglesAndTreatsAFailedQueryAsNotMaximised) {
  FakeApp app;
  auto& main = app.windows->at("main");
  ASSERT_TRUE(run(app, tovelin_lib::commands::window_maximize).ok());
  EXPECT_TRUE(main.maximized);
  ASSERT_TRUE(run(app, tovelin_lib::commands::window_maximize).ok());
  EXPECT_FALSE(main.maximized);

  main.maximized = true;
  main.failures["is_maximized"] = "query lost";
  ASSERT_TRUE(run(app, tovelin_lib::commands::window_maximize).ok());
  EXPECT_EQ(log_of(app).back(), "main.maximize");
}

// A failed broadcast does not fail show_settings. The failed send is not recorded, so of three
// calls only the last two appear in sent. Calling again while already shown and focused still
// broadcasts. Every event is untargeted and has a null payload.
TEST(MainWindow, ShowSettingsIgnoresAFailedBroadcastAndRepeats) {
  FakeApp app;
  app.events.failure = "no pages";
  EXPECT_TRUE(tovelin_lib::show_settings(app.handle).ok());
  app.events.failure.reset();
  EXPECT_TRUE(tovelin_lib::show_settings(app.handle).ok());
  EXPECT_TRUE(tovelin_lib::show_settings(app.handle).ok()) << "already shown and focused";
  ASSERT_EQ(app.events.sent.size(), 2u);
  for (const auto& event : app.events.sent) {
    EXPECT_EQ(event.name, "open-settings");
    EXPECT_FALSE(event.target.has_value());
    EXPECT_TRUE(event.payload.is_null());
  }
}

// window_close only hides the window, and it keeps existing. open_full_panel then shows and
// focuses that same window again.
TEST(MainWindow, CloseThenOpenBringsTheSameWindowBack) {
  FakeApp app;
  ASSERT_TRUE(run(app, tovelin_lib::commands::expand_panel).ok());
  ASSERT_TRUE(run(app, tovelin_lib::commands::window_close).ok());
  EXPECT_FALSE(app.windows->at("main").visible);
  ASSERT_NE(app.windows->window("main"), nullptr) << "closing only hides";
  ASSERT_TRUE(run(app, kOpenFullPanel).ok());
  EXPECT_TRUE(app.windows->at("main").visible);
  EXPECT_TRUE(app.windows->at("main").focused);
}

}  // namespace
