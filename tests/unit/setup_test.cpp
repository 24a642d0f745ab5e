/*
 * Checks setup_app and handle_tray_menu, the startup steps that build the tray menu and icon and
 * place the pet, and the tray menu's actions. A recording FakeTray stands in for the tray backend
 * and can fail any step by name, so the tests can see how far setup got and what it returned. Tray
 * steps run in a fixed order, the icon is decoded after the menu is built and before the icon is
 * created, and the pet is placed only once the tray is built. Menu actions run off the calling
 * thread, so checks poll for their effects and lock the fake's mutexes before reading shared logs.
 */
#include "lib/app/setup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "asset_data.hpp"
#include "lib/app/tray.hpp"
#include "support/fake_app.hpp"

namespace {

using tovelin::testing::FakeApp;
using tovelin::testing::Monitor;

// The tray icon PNG bytes bundled into the build, used as a valid input for setup_app.
std::span<const uint8_t> icon_png() {
  return {tovelin_generated::kTrayIconPng, tovelin_generated::kTrayIconPng_size};
}

using tovelin::testing::monitor;

// Records the tray steps; any step can fail.
class FakeTray : public tovelin::platform::TrayBackend {
 public:
  // Every step attempted, including the one that fails, so steps.size() counts how far setup got.
  std::vector<std::string> steps;
  // Matched as a prefix, so "item show" fails the step recorded as "item show Show Panel".
  std::optional<std::string> fail_step;  // the step name that fails
  tovelin::platform::TrayPicture picture;
  std::string tooltip;
  // The menu callback passed to create_icon; tests call it with item ids to act as menu clicks.
  tovelin::platform::TrayMenuHandler handler;

  tovelin::Result<void> create_item(std::string_view id, std::string_view text) override {
    return step("item " + std::string(id) + " " + std::string(text));
  }
  tovelin::Result<void> create_separator() override { return step("separator"); }
  tovelin::Result<void> create_menu() override { return step("menu"); }
  // The picture, tooltip and handler are kept only when the step succeeds.
  tovelin::Result<void> create_icon(const tovelin::platform::TrayPicture& p, std::string_view tip,
                                    tovelin::platform::TrayMenuHandler on_item) override {
    auto result = step("icon");
    if (result) {
      picture = p;
      tooltip = tip;
      handler = std::move(on_item);
    }
    return result;
  }

 private:
  // Records the name before checking for failure, which is what makes the failed step count in
  // steps_run.
  tovelin::Result<void> step(std::string name) {
    steps.push_back(name);
    if (fail_step && name.starts_with(*fail_step)) return tovelin::make_error("boom");
    return {};
  }
};

// Polls up to 500 times, 10 ms apart, so it waits about 5 s for work done on another thread before
// giving up.
template <class Predicate>
bool eventually(Predicate predicate) {
  for (int i = 0; i < 500; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The pet is 200 logical pixels and sits 2 logical pixels from the right and bottom edges. At
// scale 2: 3840 − 400 − 4 = 3436. At 1.25: 1920 + 2560 − 250 − 2.5 = 4227.5, giving 4227. Left of
// the primary: −1280 + 1280 − 202 = −202 and −200 + 1024 − 202 = 622.
TEST(Setup, PetStartsTwoLogicalPixelsInsideTheBottomRightCorner) {
  struct Case {
    const char* name;
    std::optional<Monitor> monitor;
    bool monitor_fails;
    tovelin::platform::PhysicalPosition expected;
  };
  // With no monitor, or a failed monitor query, the pet falls back to a 1920 x 1080 screen at
  // scale 1.
  const Case cases[] = {
      {"2560x1440 at 1.25 right of a 1920 screen",
       monitor(1920, 0, 2560, 1440, 1.25),
       false,
       {4227, 1187}},
      {"3840x2160 at 2", monitor(0, 0, 3840, 2160, 2), false, {3436, 1756}},
      {"1920x1080 at 1", monitor(0, 0, 1920, 1080, 1), false, {1718, 878}},
      {"no monitor", std::nullopt, false, {1718, 878}},
      {"monitor query fails", monitor(0, 0, 3840, 2160, 2), true, {1718, 878}},
      {"left of the primary", monitor(-1280, -200, 1280, 1024, 1), false, {-202, 622}},
  };
  for (const Case& c : cases) {
    FakeApp app;
    auto& pet = app.windows->at("pet");
    pet.monitor = c.monitor;
    if (c.monitor_fails) pet.failures["current_monitor"] = "no display";
    FakeTray tray;
    ASSERT_TRUE(tovelin_lib::setup_app(app.handle, tray, icon_png()).ok()) << c.name;
    EXPECT_EQ(pet.position, c.expected) << c.name;
  }
}

// A failed pet move still lets setup succeed, and a missing pet means nothing is moved at all.
TEST(Setup, PetPlacementNeverFailsTheSetup) {
  FakeApp app;
  app.windows->at("pet").failures["set_position"] = "cannot move";
  FakeTray tray;
  EXPECT_TRUE(tovelin_lib::setup_app(app.handle, tray, icon_png()).ok());

  FakeApp without_pet;
  without_pet.windows->remove("pet");
  FakeTray other;
  EXPECT_TRUE(tovelin_lib::setup_app(without_pet.handle, other, icon_png()).ok());
  for (const auto& entry : without_pet.windows->log.entries) {
    EXPECT_EQ(entry.find("set_position"), std::string::npos) << entry;
  }
}

TEST(Setup, TrayIsBuiltInOrderWithTheDecodedIcon) {
  FakeApp app;
  FakeTray tray;
  ASSERT_TRUE(tovelin_lib::setup_app(app.handle, tray, icon_png()).ok());
  // Items first, then the separator before Quit, then the menu, and the icon last.
  EXPECT_EQ(tray.steps, (std::vector<std::string>{"item show Show Panel", "item settings Settings",
                                                  "separator", "item quit Quit", "menu", "icon"}));
  EXPECT_EQ(tray.tooltip, "Tovelin");
  EXPECT_EQ(tray.picture.width, 32);
  EXPECT_EQ(tray.picture.height, 32);
  // 32 x 32 pixels at 4 bytes each (RGBA) is 4096 bytes, so the PNG was decoded before reaching
  // the tray.
  EXPECT_EQ(tray.picture.rgba.size(), 4096u);
  EXPECT_TRUE(tray.handler);
}

// The first failing step ends setup with its own message prefixed to the backend's "boom". Later
// steps are not attempted, and the pet keeps its initial (0, 0) position.
TEST(Setup, EachFailedTrayStepStopsWithItsMessage) {
  struct Case {
    const char* step;
    const char* message;
    std::size_t steps_run;
  };
  const Case cases[] = {
      {"item show", "failed to create show menu item: boom", 1},
      {"item settings", "failed to create settings menu item: boom", 2},
      {"separator", "failed to create separator: boom", 3},
      {"item quit", "failed to create quit menu item: boom", 4},
      {"menu", "failed to create tray menu: boom", 5},
      {"icon", "failed to create tray icon: boom", 6},
  };
  for (const Case& c : cases) {
    FakeApp app;
    FakeTray tray;
    tray.fail_step = c.step;
    auto result = tovelin_lib::setup_app(app.handle, tray, icon_png());
    ASSERT_FALSE(result.ok()) << c.step;
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(tray.steps.size(), c.steps_run) << c.step;
    EXPECT_EQ(app.windows->at("pet").position, (tovelin::platform::PhysicalPosition{0, 0}))
        << "the pet is not placed after a failed step";
  }
}

TEST(Setup, UndecodableIconStopsBeforeTheIconIsCreated) {
  const std::vector<uint8_t> not_png{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  std::vector<uint8_t> bad_header(icon_png().begin(), icon_png().end());
  // Flips one byte so the header chunk's checksum no longer matches; the file still starts like a
  // PNG but must fail to decode.
  bad_header[20] ^= 0xff;  // inside the header chunk: its checksum no longer matches
  for (const auto& bytes : {not_png, bad_header, std::vector<uint8_t>{}}) {
    FakeApp app;
    FakeTray tray;
    auto result = tovelin_lib::setup_app(app.handle, tray, bytes);
    ASSERT_FALSE(result.ok()) << bytes.size();
    EXPECT_TRUE(result.error().starts_with("failed to decode tray icon: ")) << result.error();
    // Decoding happens after the menu step, so a bad icon stops setup before create_icon is ever
    // called.
    EXPECT_EQ(tray.steps.back(), "menu");
  }
}

TEST(Setup, TrayMenuItemsShowTheMainWindowOpenSettingsOrQuit) {
  FakeApp app;
  FakeTray tray;
  ASSERT_TRUE(tovelin_lib::setup_app(app.handle, tray, icon_png()).ok());
  auto& main = app.windows->at("main");
  auto& pet = app.windows->at("pet");
  pet.visible = false;  // hidden from its context menu
  // Clears the setup entries so that the list checked below holds only what the menu clicks did.
  app.windows->log.entries.clear();

  // An unknown id must be ignored: it adds nothing to the log.
  tray.handler("elsewhere");
  tray.handler("show");
  // Show Panel runs asynchronously, so the test waits for the main window to become visible and
  // focused.
  EXPECT_TRUE(eventually([&] { return main.visible && main.focused; }));
  EXPECT_TRUE(pet.visible) << "Show Panel brings a hidden pet back";
  EXPECT_FALSE(pet.focused) << "the main window keeps the focus";
  // -1 means no exit was requested; only "quit" sets the status.
  EXPECT_EQ(app.exit_status.load(), -1);

  main.visible = false;
  main.focused = false;
  tray.handler("settings");
  // Settings shows and focuses the main window, then broadcasts open-settings with a null payload;
  // the test waits for that event as the last step.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(app.events.mutex);
    return !app.events.sent.empty();
  }));
  EXPECT_TRUE(main.visible && main.focused);
  {
    std::lock_guard lock(app.events.mutex);
    ASSERT_EQ(app.events.sent.size(), 1u);
    EXPECT_EQ(app.events.sent[0].name, "open-settings");
    EXPECT_FALSE(app.events.sent[0].target.has_value());
    EXPECT_TRUE(app.events.sent[0].payload.is_null());
  }
  // The log is written from the menu action's thread, so it is read under the log mutex.
  std::lock_guard lock(app.windows->log.mutex);
  EXPECT_EQ(app.windows->log.entries,
            (std::vector<std::string>{"pet.show", "main.show", "main.set_focus", "main.show",
                                      "main.set_focus", "emit(open-settings)"}))
      << "an unknown id does nothing";

  // Quit sets the exit status to 0 before the handler returns, so no polling is needed here.
  tray.handler("quit");
  EXPECT_EQ(app.exit_status.load(), 0);
}

// A failed pet show does not stop the action: the main window is still shown and focused.
TEST(Setup, ShowPanelStillShowsTheMainWindowWhenThePetCannotBeShown) {
  FakeApp app;
  app.windows->at("pet").failures["show"] = "cannot show";
  auto& main = app.windows->at("main");
  tovelin_lib::handle_tray_menu(app.handle, "show");
  EXPECT_TRUE(eventually([&] { return main.visible && main.focused; }));
  std::lock_guard lock(app.windows->log.mutex);
  EXPECT_EQ(app.windows->log.entries,
            (std::vector<std::string>{"pet.show", "main.show", "main.set_focus"}));
}

// If showing the main window fails, the settings action stops there: no focus and no open-settings
// event follow.
TEST(Setup, FailedShowFromTheTrayIsDropped) {
  FakeApp app;
  app.windows->at("main").failures["show"] = "cannot show";
  tovelin_lib::handle_tray_menu(app.handle, "settings");
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(app.windows->log.mutex);
    return !app.windows->log.entries.empty();
  }));
  // Gives any late steps time to appear, so the one-entry check would catch them.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(app.windows->log.mutex);
  EXPECT_EQ(app.windows->log.entries, (std::vector<std::string>{"main.show"}));
}

}  // namespace
