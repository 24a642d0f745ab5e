/*
 * Routes a page's "plugin:group|command" key to the handler for its group. Every handler shares
 * one PluginHost, built at construction with the program's path and an updater whose settings come
 * from the application's config. Groups without a handler are refused with a reason: macOS-only
 * commands and the tray's left-click setting say which platform or desktop decides, menu and tray
 * commands point to the native ones, and anything else is an unknown command.
 */
#include "platform/plugin_router.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "platform/plugins/updater.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

// Only an absolute APPIMAGE path is taken as the program; otherwise the target of /proc/self/exe
// is read.
std::string current_executable() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && appimage[0] == '/')
    return appimage;
  return take_text(g_file_read_link("/proc/self/exe", nullptr));
}

PluginRouter::PluginRouter(Application& app, Options options)
    : host_(std::make_unique<plugins::PluginHost>(
          app, options.executable.empty() ? current_executable() : options.executable)) {
  const nlohmann::json& plugins = app.config().plugins;
  nlohmann::json settings = plugins.is_object() && plugins.contains("updater")
                                ? plugins["updater"]
                                : nlohmann::json::object();
  // Built after the host because it takes the host's executable. A plugins entry that is no
  // object, or has no "updater", gives it empty settings.
  host_->updater = std::make_shared<plugins::Updater>(
      plugins::updater_settings_from(settings, app.config().identity.version, host_->executable));
}

PluginRouter::~PluginRouter() = default;

void PluginRouter::handle(PageRequest request) {
  std::string_view key = request.command;
  constexpr std::string_view prefix = "plugin:";
  const auto bar = key.find('|');
  // Both the prefix and a bar are needed. For example, "plugin:window|show" gives group "window"
  // and command "show", while "plugin:window" has no bar and is answered as unknown.
  if (!key.starts_with(prefix) || bar == std::string_view::npos) {
    request.respond(make_error("unknown command " + request.command));
    return;
  }
  const std::string group(key.substr(prefix.size(), bar - prefix.size()));
  const std::string command(key.substr(bar + 1));
  plugins::PluginHost& host = *host_;
  if (group == "window") return plugins::handle_window(host, command, std::move(request));
  if (group == "webview") return plugins::handle_webview(host, command, std::move(request));
  if (group == "app") return plugins::handle_app(host, command, std::move(request));
  if (group == "event") return plugins::handle_event(host, command, std::move(request));
  if (group == "path") return plugins::handle_path(host, command, std::move(request));
  if (group == "image") return plugins::handle_image(host, command, std::move(request));
  if (group == "resources") return plugins::handle_resources(host, command, std::move(request));
  if (group == "autostart") return plugins::handle_autostart(host, command, std::move(request));
  if (group == "process") return plugins::handle_process(host, command, std::move(request));
  if (group == "shell") return plugins::handle_shell(host, command, std::move(request));
  if (group == "updater") return plugins::handle_updater(host, command, std::move(request));
  // These names are matched only after every group with a handler, and whatever their group is, so
  // they are refused in any remaining group, not just menu or tray.
  if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp" ||
      command == "set_icon_as_template" || command == "set_icon_with_as_template") {
    request.respond(plugins::not_on_this_platform(request.command, "it exists only on macOS"));
    return;
  }
  if (group == "tray" && command == "set_show_menu_on_left_click") {
    request.respond(plugins::not_on_this_platform(
        request.command, "the desktop's status-icon host decides what a click does"));
    return;
  }
  if (group == "menu" || group == "tray") {
    // The program builds its tray and menus natively; pages have no use for them.
    request.respond(make_error(request.command +
                               " is not provided by this program: its tray and menus are native"));
    return;
  }
  request.respond(make_error("unknown command " + request.command));
}

}  // namespace tovelin::platform
