// The resolved permission table: what the grant in permission_manifests.cpp comes to. A test
// resolves the manifests again and compares, so the two cannot drift apart.
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "lib/context/permissions.hpp"

namespace tovelin_lib {

using tovelin::platform::PermissionGrant;
using tovelin::platform::PermissionTable;

namespace {

// Each resolved key is granted to these five labels, the same labels window_table creates.
constexpr std::string_view kGrantedWindows[] = {"main", "pet", "fab-menu", "notepad", "quick"};

// Keys have the form "plugin:<group>|<command>", with the command keeping its underscores,
// matching the keys resolve_permissions builds.
constexpr std::string_view kGrantedKeys[] = {
    // window (38)
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|maximize",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_focus",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|unmaximize",
    // menu (22)
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // tray (12)
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // app (8)
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    // path (8)
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // image (5)
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // event (4)
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // webview (4)
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // updater (4)
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    // autostart (3)
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    // process (2)
    "plugin:process|exit",
    "plugin:process|restart",
    // resources (1)
    "plugin:resources|close",
    // shell (1)
    "plugin:shell|open",
};

// Command names use underscores and permission names use hyphens, so "set_always_on_top" becomes
// "set-always-on-top"; only '_' changes.
std::string hyphenated(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// "core:window" -> "window"; plugins keep their name.
std::string group_of(const std::string& manifest) {
  constexpr std::string_view core = "core:";
  if (manifest.starts_with(core)) return manifest.substr(core.size());
  return manifest;
}

}  // namespace

// All allow names come first, then all deny names, each in command order: commands {"hide",
// "set_size"} give allow-hide, allow-set-size, deny-hide, deny-set-size. A manifest with no
// commands gives an empty list.
std::vector<std::string> manifest_permissions(const PermissionManifest& manifest) {
  std::vector<std::string> names;
  for (const std::string& command : manifest.commands)
    names.push_back("allow-" + hyphenated(command));
  for (const std::string& command : manifest.commands)
    names.push_back("deny-" + hyphenated(command));
  return names;
}

// Builds the table straight from the written-down keys without consulting any manifest; each key's
// list receives this one grant naming the five windows.
PermissionTable permission_table() {
  PermissionGrant grant;
  grant.windows.assign(std::begin(kGrantedWindows), std::end(kGrantedWindows));
  PermissionTable table;
  for (std::string_view key : kGrantedKeys) table[std::string(key)].push_back(grant);
  return table;
}

// Walks each qualified permission of the capability and expands "default" sets recursively,
// collecting allowed and denied command keys. Only allowed keys that nothing denied are kept, so a
// deny wins whatever the order of the permissions.
PermissionTable resolve_permissions(const std::vector<PermissionManifest>& manifests,
                                    const Capability& capability) {
  auto find_manifest = [&](std::string_view name) -> const PermissionManifest* {
    for (const auto& manifest : manifests) {
      if (manifest.name == name) return &manifest;
    }
    return nullptr;
  };
  std::set<std::string> allowed;
  std::set<std::string> denied;
  std::set<std::string> visiting;  // guards against sets that include each other
  std::function<void(const PermissionManifest&, const std::string&)> apply;
  auto apply_qualified = [&](const std::string& qualified) {
    // The split is at the last colon, so "core:window:allow-hide" names manifest "core:window" and
    // permission "allow-hide", while "core:default" names manifest "core" and its default set. A
    // name without a colon, or one naming no manifest, is dropped.
    const auto colon = qualified.rfind(':');
    if (colon == std::string::npos) return;
    if (const PermissionManifest* manifest = find_manifest(qualified.substr(0, colon))) {
      apply(*manifest, qualified.substr(colon + 1));
    }
  };
  apply = [&](const PermissionManifest& manifest, const std::string& permission) {
    if (permission == "default") {
      const std::string id = manifest.name + ":default";
      // A set already being expanded higher up the recursion is skipped, which ends cycles such as
      // two default sets that include each other.
      if (!visiting.insert(id).second) return;
      for (const std::string& entry : manifest.default_set) {
        // Entries with a colon name another manifest's permission or set; bare entries are
        // permissions of this same manifest.
        if (entry.find(':') != std::string::npos) {
          apply_qualified(entry);
        } else {
          apply(manifest, entry);
        }
      }
      // The id is removed on the way out, so the same set can still be expanded again from an
      // unrelated branch; only nested re-entry is blocked.
      visiting.erase(id);
      return;
    }
    // The permission name is compared with each command's hyphenated allow and deny form, so a
    // name that matches no command adds nothing. Core modules drop their "core:" prefix: manifest
    // "core:window" with "allow-set-size" allows "plugin:window|set_size".
    for (const std::string& command : manifest.commands) {
      const std::string key = "plugin:" + group_of(manifest.name) + "|" + command;
      if (permission == "allow-" + hyphenated(command)) allowed.insert(key);
      if (permission == "deny-" + hyphenated(command)) denied.insert(key);
    }
  };
  for (const std::string& permission : capability.permissions) apply_qualified(permission);

  PermissionGrant grant;
  grant.windows = capability.windows;
  PermissionTable table;
  // Each surviving key gets one grant listing the capability's windows; the sets keep the keys
  // sorted and free of duplicates.
  for (const std::string& key : allowed) {
    if (!denied.contains(key)) table[key].push_back(grant);
  }
  return table;
}

}  // namespace tovelin_lib
