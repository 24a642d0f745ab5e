// What the application layer needs to know to build the program's windows and pages. The
// application fills it from constants (lib/context); nothing is read at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/permissions.hpp"

namespace tovelin::platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct WindowConfig {
  std::string label;
  std::string url;  // page path inside the app scheme, e.g. "/pet.html"
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool visible = true;
  // A hidden window whose page is laid out and drawn out of sight once it has loaded, so its
  // first show paints at once.
  bool paint_before_first_show = false;
  bool resizable = true;
  bool center = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool decorations = false;
  bool transparent = true;
  bool focus = true;
  bool focusable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool javascript_enabled = true;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// The plain bytes of one served file, shared by every request for it.
using PlainBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Serves the embedded pages. get() answers the plain bytes, or null for a missing file; it may
// be called from any thread.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual PlainBytes get(std::string_view key) const = 0;
};

struct PageScript {
  std::string name;
  std::string source;
};

struct RawIcon {
  const std::uint8_t* rgba = nullptr;  // rows top to bottom, 4 bytes per pixel
  int width = 0;
  int height = 0;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  // Injected into every page before its own scripts, in this order.
  std::vector<PageScript> global_scripts;
  RawIcon default_window_icon;
  nlohmann::json plugins;  // plugin settings, e.g. {"updater": {...}}
  // Checked for every "plugin:group|command" request before it runs.
  PermissionTable permissions;
  // Sent with every response of the app scheme; empty: none.
  std::string content_security_policy;
};

}  // namespace tovelin::platform
