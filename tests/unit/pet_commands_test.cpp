/*
 * Tests the pet commands and the desktop surface survey against FakeApp, whose windows record each
 * query in a log and fail those named in their failures map. get_screen_bounds combines the
 * monitors into one area, and the pet position, show and hide commands each pass window failures
 * through as errors. ds::collect lists the app's own visible windows, then hands a scale to the
 * display source and merges what it returns. legacy_visible_windows reshapes the external
 * surfaces, and the last test runs the real Linux path under Wayland without an X display.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop_surfaces/x11_collector.hpp"
#include "lib/core/commands.hpp"
#include "lib/pet/screen_bounds.hpp"
#include "lib/pet/surfaces.hpp"
#include "support/fake_app.hpp"

namespace {

namespace ds = tovelin_lib::desktop_surfaces;
namespace commands = tovelin_lib::commands;
using tovelin::testing::FakeApp;
using tovelin::testing::FakeWindow;
using tovelin::testing::Monitor;

const nlohmann::json kNoArgs = nlohmann::json::object();

// Calls a command with an empty args object, as a page that sends no arguments would.
tovelin::Result<nlohmann::ordered_json> run(
    FakeApp& app,
    commands::CommandResult (*command)(tovelin_lib::AppHandle&, const tovelin_lib::CommandArgs&)) {
  tovelin_lib::CommandArgs args("command", kNoArgs);
  return command(app.handle, args);
}

// The name only has to differ between monitors at different x positions.
Monitor monitor(int x, int y, unsigned width, unsigned height, double scale) {
  Monitor m;
  m.name = "M" + std::to_string(x);
  m.position = {x, y};
  m.size = {width, height};
  m.scale_factor = scale;
  return m;
}

struct BoundsCase {
  const char* name;
  std::vector<Monitor> monitors;
  std::optional<Monitor> pet_monitor;  // nullopt: unknown
  bool pet_query_fails;
  const char* expected;
};

TEST(ScreenBounds, MonitorLayoutsAndTheScaleRule) {
  const Monitor wide = monitor(0, 0, 2560, 1440, 1.5);
  const Monitor right = monitor(2560, 0, 1920, 1080, 1);
  const Monitor left = monitor(-1920, 0, 1920, 1080, 1);
  const Monitor centre = monitor(0, 0, 1920, 1080, 1.25);
  // In these cases width spans all monitors, y is the top plus 25 × scale and height is the
  // tallest less 33 × scale: 1080 − 33 = 1047, and at scale 2, 2160 − 66 = 2094.
  const std::vector<BoundsCase> cases = {
      {"one monitor at scale 1",
       {monitor(0, 0, 1920, 1080, 1)},
       monitor(0, 0, 1920, 1080, 1),
       false,
       R"({"height":1047.0,"scale":1.0,"width":1920.0,"x":0.0,"y":25.0})"},
      {"one monitor at scale 2",
       {monitor(0, 0, 3840, 2160, 2)},
       monitor(0, 0, 3840, 2160, 2),
       false,
       R"({"height":2094.0,"scale":2.0,"width":3840.0,"x":0.0,"y":50.0})"},
      {"pet on the second of two",
       {wide, right},
       right,
       false,
       R"({"height":1407.0,"scale":1.0,"width":4480.0,"x":0.0,"y":25.0})"},
      {"pet monitor unknown, left then centre",
       {left, centre},
       std::nullopt,
       false,
       R"({"height":1038.75,"scale":1.25,"width":3840.0,"x":-1920.0,"y":31.25})"},
      {"pet monitor unknown, centre then left",
       {centre, left},
       std::nullopt,
       false,
       R"({"height":1047.0,"scale":1.0,"width":3840.0,"x":-1920.0,"y":25.0})"},
      {"pet monitor query fails",
       {left, centre},
       std::nullopt,
       true,
       R"({"height":1038.75,"scale":1.25,"width":3840.0,"x":-1920.0,"y":31.25})"},
      {"every monitor at positive coordinates",
       {monitor(100, 10, 1920, 1080, 2)},
       std::nullopt,
       false,
       R"({"height":1047.0,"scale":1.0,"width":1920.0,"x":100.0,"y":35.0})"},
      {"no monitors",
       {},
       monitor(0, 0, 3840, 2160, 2),
       false,
       R"({"height":990.0,"scale":1.0,"width":1920.0,"x":0.0,"y":25.0})"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.windows->monitors = c.monitors;
    FakeWindow& pet = app.windows->at("pet");
    pet.monitor = c.pet_monitor;
    if (c.pet_query_fails) pet.failures["current_monitor"] = "no monitor";
    auto answer = run(app, commands::get_screen_bounds);
    ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
    EXPECT_EQ(answer->dump(), c.expected) << c.name;
    // The pet is never shown to answer the query.
    EXPECT_FALSE(pet.visible) << "a hidden pet is answered normally";
  }
}

TEST(ScreenBounds, Rejections) {
  FakeApp app;
  app.windows->monitors = {monitor(0, 0, 1920, 1080, 1)};
  app.windows->monitors_failure = "monitor list unavailable";
  auto failed = run(app, commands::get_screen_bounds);
  ASSERT_FALSE(failed.ok());
  // A failing monitor list fails the command with its own text, even though monitors are set.
  EXPECT_EQ(failed.error(), "monitor list unavailable");

  app.windows->remove("pet");
  auto missing = run(app, commands::get_screen_bounds);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Pet window not found");
}

TEST(PetWindow, PositionShowAndHide) {
  FakeApp app;
  FakeWindow& pet = app.windows->at("pet");
  pet.position = {-40, 1700};
  // The position comes back as an [x, y] array, with negative coordinates kept.
  EXPECT_EQ(run(app, commands::get_pet_position)->dump(), "[-40,1700]");

  EXPECT_EQ(run(app, commands::show_pet).value(), nullptr);
  EXPECT_TRUE(pet.visible);
  // Showing the pet does not focus it.
  EXPECT_FALSE(pet.focused);
  EXPECT_EQ(run(app, commands::hide_pet).value(), nullptr);
  EXPECT_EQ(run(app, commands::hide_pet).value(), nullptr) << "hiding twice is fine";
  EXPECT_FALSE(pet.visible);

  pet.failures["outer_position"] = "position unknown";
  pet.failures["show"] = "cannot show";
  pet.failures["hide"] = "cannot hide";
  EXPECT_EQ(run(app, commands::get_pet_position).error(), "position unknown");
  EXPECT_EQ(run(app, commands::show_pet).error(), "cannot show");
  EXPECT_EQ(run(app, commands::hide_pet).error(), "cannot hide");

  // Without a pet window only the position query fails; show and hide answer null without asking
  // any window anything, so the log stays empty.
  app.windows->remove("pet");
  app.windows->log.entries.clear();
  EXPECT_EQ(run(app, commands::get_pet_position).error(), "Pet window not found");
  EXPECT_EQ(run(app, commands::show_pet).value(), nullptr);
  EXPECT_EQ(run(app, commands::hide_pet).value(), nullptr);
  EXPECT_TRUE(app.windows->log.entries.empty());
}

// The external list the survey tests hand in instead of the X display.
ds::SurveySources fake_display(double* seen_scale, ds::DesktopSurfaceResponse answer = {}) {
  // Records the scale collect hands the display source and returns the fixed answer; the second
  // source is left empty.
  return {[seen_scale, answer](double scale) {
            *seen_scale = scale;
            return answer;
          },
          {}};
}

std::vector<std::string> ids(const ds::DesktopSurfaceResponse& response) {
  std::vector<std::string> out;
  for (const auto& s : response.surfaces) out.push_back(s.id);
  return out;
}

TEST(SurveyOwnWindows, ScaleVisibilityAndFailingQueries) {
  FakeApp app;
  auto& windows = *app.windows;
  // quick's size query fails and fab-menu is hidden, so only main and notepad are listed, with ids
  // "tovelin:" plus the label.
  for (const char* label : {"main", "quick", "notepad", "fab-menu"}) {
    windows.at(label).visible = true;
    windows.at(label).position = {400, 200};
  }
  windows.at("quick").failures["outer_size"] = "gone";
  windows.at("notepad").failures["is_focused"] = "unknown";
  windows.at("notepad").focused = true;
  windows.at("fab-menu").visible = false;
  windows.at("main").focused = true;

  // No monitor for the pet: scale 1, physical pixels.
  double seen = 0;
  auto at_one = ds::collect(app.handle, fake_display(&seen));
  EXPECT_EQ(seen, 1);
  ASSERT_EQ(ids(at_one), (std::vector<std::string>{"tovelin:main", "tovelin:notepad"}));
  EXPECT_TRUE(at_one.surfaces[0].focused);
  EXPECT_FALSE(at_one.surfaces[1].focused) << "a failing focus query counts as unfocused";
  EXPECT_EQ(at_one.surfaces[0].x, 400);
  EXPECT_EQ(at_one.surfaces[0].width, 360);

  // The pet's monitor at scale 2: the main window is 180 x 270, the notepad 140 x 180.
  windows.at("pet").monitor = monitor(0, 0, 3840, 2160, 2);
  auto at_two = ds::collect(app.handle, fake_display(&seen));
  EXPECT_EQ(seen, 2);
  ASSERT_EQ(ids(at_two), (std::vector<std::string>{"tovelin:main", "tovelin:notepad"}));
  EXPECT_EQ(at_two.surfaces[0].x, 200);
  // Values are divided by the scale: x 400 becomes 200 and the 360-pixel width becomes 180.
  EXPECT_EQ(at_two.surfaces[0].width, 180);
  EXPECT_EQ(at_two.surfaces[0].height, 270);

  // A failing visibility or position query leaves only that window out.
  windows.at("main").failures["is_visible"] = "unknown";
  windows.at("notepad").failures["outer_position"] = "unknown";
  windows.at("quick").failures.clear();
  EXPECT_EQ(ids(ds::collect(app.handle, fake_display(&seen))),
            (std::vector<std::string>{"tovelin:quick"}));

  // A missing pet window or a failing monitor query gives scale 1.
  windows.at("pet").failures["monitor_scale_factor"] = "no monitor";
  ds::collect(app.handle, fake_display(&seen));
  EXPECT_EQ(seen, 1);
  windows.remove("pet");
  seen = 0;
  ds::collect(app.handle, fake_display(&seen));
  EXPECT_EQ(seen, 1);

  // A hidden window is not asked anything further.
  windows.log.entries.clear();
  ds::collect(app.handle, fake_display(&seen));
  std::vector<std::string> menu_queries;
  for (const auto& entry : windows.log.entries) {
    if (entry.starts_with("fab-menu.")) menu_queries.push_back(entry);
  }
  // A hidden window is asked only is_visible.
  EXPECT_EQ(menu_queries, (std::vector<std::string>{"fab-menu.is_visible"}));
}

TEST(SurveyOwnWindows, EveryWindowQueryInOneVisitBeforeTheDisplayIsRead) {
  FakeApp app;
  auto& windows = *app.windows;
  windows.at("pet").monitor = monitor(0, 0, 1920, 1080, 1);
  windows.at("main").visible = true;
  windows.at("notepad").visible = true;
  windows.log.entries.clear();
  ds::SurveySources sources{[&](double) {
                              windows.log.add("display");
                              return ds::DesktopSurfaceResponse{};
                            },
                            {}};
  auto response = ds::collect(app.handle, sources);
  EXPECT_EQ(ids(response), (std::vector<std::string>{"tovelin:main", "tovelin:notepad"}));
  // Every window query falls between the "{" and "}" entries and precedes the display read, in the
  // order pet, main, quick, notepad, fab-menu; hidden quick gets only is_visible.
  EXPECT_EQ(windows.log.entries,
            (std::vector<std::string>{
                "{", "pet.monitor_scale_factor", "main.is_visible", "main.outer_position",
                "main.outer_size", "main.is_focused", "quick.is_visible", "notepad.is_visible",
                "notepad.outer_position", "notepad.outer_size", "notepad.is_focused",
                "fab-menu.is_visible", "}", "display"}));
}

TEST(LegacyVisibleWindows, OtherApplicationsOnlyAndNothingWhenDegraded) {
  FakeApp app;
  app.windows->at("main").visible = true;
  ds::DesktopSurfaceResponse answer{
      {{"x11:9", "Editor", "Editor", ds::SurfaceKind::ExternalWindow, 1.5, 2, 800, 600, true, 4},
       {"x11:10", "X11 Window", std::nullopt, ds::SurfaceKind::ExternalWindow, -5, 0, 120, 80,
        false, 5}},
      0,
      ds::SurfaceCapability::Full,
      {}};
  double seen = 0;
  // Only the display's surfaces appear, not the visible main window, as objects with name and
  // bounds; whole numbers print as doubles.
  EXPECT_EQ(ds::legacy_visible_windows(app.handle, fake_display(&seen, answer)).dump(),
            R"([{"height":600.0,"name":"Editor","width":800.0,"x":1.5,"y":2.0},)"
            R"({"height":80.0,"name":"X11 Window","width":120.0,"x":-5.0,"y":0.0}])");

  answer.capability = ds::SurfaceCapability::Degraded;
  answer.reason = "lost";
  // A degraded survey gives an empty list.
  EXPECT_EQ(ds::legacy_visible_windows(app.handle, fake_display(&seen, answer)).dump(), "[]");
}

// Sets or removes environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // A null value unsets the variable; either way its value from before the first change is
  // remembered.
  void set(const char* name, const char* value) {
    remember(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back every remembered variable, setting it again or unsetting it if it was unset before
  // the test.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    for (const auto& entry : saved_) {
      // Only the first value seen is kept, so setting a name twice still restores its value from
      // before the test.
      if (entry.first == name) return;
    }
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SurfaceCommands, UnderWaylandWithoutAnXDisplay) {
  ScopedEnv env;
  env.set("WAYLAND_DISPLAY", "wayland-0");
  env.set("DISPLAY", nullptr);
  FakeApp app;
  app.windows->at("notepad").visible = true;
  app.windows->at("fab-menu").visible = true;

  auto surfaces = run(app, commands::get_desktop_surfaces);
  ASSERT_TRUE(surfaces.ok());
  // With no X display the survey is degraded, but the app's own visible windows are still listed,
  // with zIndex 10002 and 10003.
  EXPECT_EQ((*surfaces)["capability"], "degraded");
  EXPECT_EQ((*surfaces)["reason"], ds::linux::WAYLAND_REASON);
  ASSERT_EQ((*surfaces)["surfaces"].size(), 2u);
  EXPECT_EQ((*surfaces)["surfaces"][0]["id"], "tovelin:notepad");
  EXPECT_EQ((*surfaces)["surfaces"][0]["zIndex"], 10002);
  EXPECT_EQ((*surfaces)["surfaces"][1]["zIndex"], 10003);
  // sampledAtMs must be a wall-clock time in milliseconds, not zero and not seconds.
  EXPECT_GT((*surfaces)["sampledAtMs"].get<std::uint64_t>(), 1'600'000'000'000u);

  auto legacy = run(app, commands::get_visible_windows);
  ASSERT_TRUE(legacy.ok());
  // The legacy command gives an empty list whenever the survey is degraded.
  EXPECT_EQ(legacy->dump(), "[]");

  // A DISPLAY that is not valid text counts as unset.
  env.set("DISPLAY", "\xff");
  EXPECT_EQ(ds::linux::collect(1).reason, ds::linux::WAYLAND_REASON);
}

}  // namespace
