/*
 * Builds the tray menu and icon through a TrayBackend and routes the menu's clicks. The items are
 * created in menu order and then the menu itself. After that the PNG icon is decoded and the icon
 * is made with a callback that hands each clicked id to handle_tray_menu. The first failing step
 * ends setup, with that step named in the error. Show and Settings run on the task pool, and Quit
 * asks the app to exit.
 */
#include "lib/app/tray.hpp"

#include <cstdio>

#include "asset_data.hpp"
#include "lib/app/main_window.hpp"
#include "lib/pet/pet_window.hpp"

namespace tovelin_lib {

namespace {

constexpr const char* kTooltip = "Tovelin";

tovelin::Error step_failed(const char* step, const std::string& error) {
  return tovelin::make_error(std::string(step) + ": " + error);
}

}  // namespace

tovelin::Result<void> setup_tray(AppHandle& app, tovelin::platform::TrayBackend& tray,
                                 std::span<const uint8_t> png) {
  if (auto r = tray.create_item("show", "Show Panel"); !r) {
    return step_failed("failed to create show menu item", r.error());
  }
  if (auto r = tray.create_item("settings", "Settings"); !r) {
    return step_failed("failed to create settings menu item", r.error());
  }
  if (auto r = tray.create_separator(); !r) {
    return step_failed("failed to create separator", r.error());
  }
  if (auto r = tray.create_item("quit", "Quit"); !r) {
    return step_failed("failed to create quit menu item", r.error());
  }
  if (auto r = tray.create_menu(); !r) return step_failed("failed to create tray menu", r.error());
  auto picture = tovelin::platform::decode_tray_icon(png);
  if (!picture) return step_failed("failed to decode tray icon", picture.error());
  // The callback keeps a reference to app, so the handle must outlive the icon; the handle made in
  // run_with is never freed.
  if (auto r = tray.create_icon(picture.value(), kTooltip,
                                [&app](std::string_view id) { handle_tray_menu(app, id); });
      !r) {
    return step_failed("failed to create tray icon", r.error());
  }
  return {};
}

tovelin::Result<void> setup_tray(AppHandle& app) {
  auto tray = tovelin::platform::make_desktop_tray();
  auto result = setup_tray(app, *tray,
                           {tovelin_generated::kTrayIconPng, tovelin_generated::kTrayIconPng_size});
  // The icon stays on the desktop until the process ends.
  if (result) (void)tray.release();
  return result;
}

// Ids other than the three known ones are ignored.
void handle_tray_menu(AppHandle& app, std::string_view id) {
  if (id == "quit") {
    app.request_exit(0);
  } else if (id == "show" || id == "settings") {
    const bool settings = id == "settings";
    auto started = app.tasks.spawn([&app, settings] {
      if (settings) {
        (void)show_settings(app);
      } else {
        // The tray is the one way back for a pet hidden from its own menu.
        (void)show_pet(app);
        (void)expand_panel(app);
      }
    });
    // No page waits for a tray item: standard error is the only place to say it.
    if (!started)
      std::fprintf(stderr, "Tovelin: the tray menu item failed: %s\n", started.error().c_str());
  }
}

}  // namespace tovelin_lib
