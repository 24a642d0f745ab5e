/*
 * Assembles the application context from build-time constants: identity, window configurations,
 * window icon, updater settings, permission table, plugin page scripts and content security
 * policy, plus the asset catalogue. window_table builds the main window by hand and the four
 * others through companion, and both take their starting size from window_table_size, so each
 * label's size comes from the one kWindowSizes table.
 */
#include "lib/context/context.hpp"

#include "asset_data.hpp"
#include "lib/context/permissions.hpp"
#include "lib/context/update_feed.hpp"
#include "lib/context/window_sizes.hpp"
#include "platform/plugin_scripts.hpp"

namespace tovelin_lib {

using tovelin::platform::LogicalSize;
using tovelin::platform::WindowConfig;

// Linear scan that returns the first entry whose label matches; a label missing from kWindowSizes
// falls through to a default-constructed LogicalSize.
LogicalSize window_table_size(std::string_view label) {
  for (const WindowSizeEntry& entry : kWindowSizes) {
    if (entry.label == label) return {entry.width, entry.height};
  }
  return {};
}

namespace {

WindowConfig companion(std::string label, std::string url, std::string title) {
  WindowConfig window;
  // The size is looked up before label is moved into the window; after the move the string would
  // no longer hold the label.
  window.size = window_table_size(label);
  window.label = std::move(label);
  window.url = std::move(url);
  window.title = std::move(title);
  window.visible = false;
  window.resizable = false;
  window.always_on_top = true;
  window.skip_taskbar = true;
  window.shadow = false;
  return window;
}

}  // namespace

std::vector<WindowConfig> window_table() {
  WindowConfig main;
  main.label = "main";
  main.url = "/index.html";
  main.title = "Tovelin";
  main.size = window_table_size(main.label);
  // The main window alone may be resized, and only between 300 x 420 and 420 x 680 logical pixels.
  main.min_size = LogicalSize{300, 420};
  main.max_size = LogicalSize{420, 680};
  main.visible = false;
  main.paint_before_first_show = true;
  main.resizable = true;
  main.center = true;
  main.always_on_top = false;
  main.skip_taskbar = false;
  main.shadow = true;

  WindowConfig pet = companion("pet", "/pet.html", "Tovelin Pet");
  pet.visible = true;
  // Opened with a click on the pet, it must show at once.
  WindowConfig quick = companion("quick", "/quick.html", "Tovelin Quick");
  quick.paint_before_first_show = true;

  return {
      main,
      pet,
      companion("fab-menu", "/menu.html", "Tovelin Menu"),
      companion("notepad", "/notepad.html", "Tovelin Notepad"),
      quick,
  };
}

AppContext build_app_context(AssetCatalogue catalogue) {
  AppContext context;
  context.config.identity = {kProductName, kVersion, kIdentifier};
  context.config.windows = window_table();
  context.config.default_window_icon = {tovelin_generated::kWindowIconRgba, 32, 32};
  context.config.plugins = {{"updater", update_feed_settings()}};
  context.config.permissions = permission_table();
  context.config.global_scripts = tovelin::platform::plugin_page_scripts();
  context.config.content_security_policy = std::string(kContentSecurityPolicy);
  context.assets = std::make_shared<const AssetCatalogue>(catalogue);
  return context;
}

}  // namespace tovelin_lib
