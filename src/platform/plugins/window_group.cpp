// The window and webview groups: queries and operations on the program's own windows,
// addressed by label (the sending window when no label is given).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/gtk_windows.hpp"
#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "platform/ui_thread.hpp"
#include "platform/window_bounds.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

using nlohmann::json;

json position_json(PhysicalPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}
json size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

// An empty monitor name becomes null. The work area has its own position and size.
json monitor_json(const Monitor& monitor) {
  return {{"name", monitor.name.empty() ? json(nullptr) : json(monitor.name)},
          {"position", position_json(monitor.position)},
          {"size", size_json(monitor.size)},
          {"workArea",
           {{"position", position_json(monitor.work_area_position)},
            {"size", size_json(monitor.work_area_size)}}},
          {"scaleFactor", monitor.scale_factor}};
}

json optional_monitor_json(const std::optional<Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

// An error passes through unchanged. A value goes through to_json and then into json.
template <class T, class F>
Result<json> map(Result<T> result, F&& to_json) {
  if (!result) return std::move(result).take_error();
  return json(to_json(result.value()));
}

// A success with no value answers null.
Result<json> done(Result<void> result) {
  if (!result) return std::move(result).take_error();
  return json(nullptr);
}

// {type: "Logical" | "Physical", ...}; logical values are scaled by the window's factor.
Result<double> scale_for(const json& value, GtkAppWindow& window, const CommandArgs& args) {
  // A Physical value uses a factor of 1.0. A Logical value uses the window's scale factor, for
  // example 2.0 on a high-density screen, and an error from reading that factor passes through.
  if (!value.is_object() || !value.contains("type") || !value["type"].is_string()) {
    return args.invalid("value", "{type: \"Logical\" | \"Physical\", ...}");
  }
  const std::string type = value["type"].get<std::string>();
  if (type == "Physical") return 1.0;
  if (type != "Logical") return args.invalid("value", "type \"Logical\" or \"Physical\"");
  return window.scale_factor();
}

Result<double> coordinate(const json& value, const char* key, const CommandArgs& args) {
  // Each named key must be a finite number with magnitude at most 1e7. Every failure names the
  // argument "value".
  if (!value.contains(key) || !value[key].is_number()) return args.invalid("value", "numbers");
  const double number = value[key].get<double>();
  if (!std::isfinite(number) || std::fabs(number) > 1e7)
    return args.invalid("value", "finite numbers");
  return number;
}

// The two named numbers of the {type, ...} value, checked in that order, and the factor that
// turns them into physical pixels.
struct UnitPair {
  double first;
  double second;
  double scale;
};

// The type is checked before the numbers, so a bad type is reported first. For example,
// {type:"Logical", x:100, y:50} at factor 2 gives {100, 50, 2}.
Result<UnitPair> unit_pair(GtkAppWindow& window, const CommandArgs& args, const char* first,
                           const char* second) {
  auto value = args.object("value");
  if (!value) return std::move(value).take_error();
  auto scale = scale_for(**value, window, args);
  if (!scale) return std::move(scale).take_error();
  auto a = coordinate(**value, first, args);
  if (!a) return std::move(a).take_error();
  auto b = coordinate(**value, second, args);
  if (!b) return std::move(b).take_error();
  return UnitPair{*a, *b, *scale};
}

DesktopBox desktop_of(PluginHost& host) {
  // A failure to list the monitors is treated as an empty list rather than failing the command.
  auto monitors = host.app.windows().available_monitors();
  return desktop_box(monitors ? *monitors : std::vector<Monitor>{});
}

Result<json> set_position(PluginHost& host, GtkAppWindow& window, const CommandArgs& args) {
  auto xy = unit_pair(window, args, "x", "y");
  if (!xy) return std::move(xy).take_error();
  // Logical x = 100 at factor 1.5 becomes 150 physical pixels.
  const double x = xy->first * xy->scale;
  const double y = xy->second * xy->scale;
  // The window's current outer size is needed so the new top-left can be checked together with the
  // area the window would cover.
  auto size = window.outer_size();
  if (!size) return std::move(size).take_error();
  if (auto fits = check_window_position(x, y, *size, desktop_of(host)); !fits) {
    return std::move(fits).take_error();
  }
  // lround rounds halves away from zero, so 150.5 becomes 151.
  PhysicalPosition target{static_cast<int32_t>(std::lround(x)),
                          static_cast<int32_t>(std::lround(y))};
  return done(window.set_position(target));
}

Result<json> set_size(PluginHost& host, GtkAppWindow& window, const CommandArgs& args) {
  auto size = unit_pair(window, args, "width", "height");
  if (!size) return std::move(size).take_error();
  // Zero and negative sizes are rejected before scaling, in the units the caller gave.
  if (size->first <= 0 || size->second <= 0) {
    return args.invalid("value", "a positive width and height");
  }
  const double width = size->first * size->scale;
  const double height = size->second * size->scale;
  if (auto fits = check_window_size(width, height, desktop_of(host)); !fits) {
    return std::move(fits).take_error();
  }
  PhysicalSize target{static_cast<uint32_t>(std::lround(width)),
                      static_cast<uint32_t>(std::lround(height))};
  return done(window.set_size(target));
}

// The theme is dark if GTK prefers a dark theme or if the theme name ends in "-dark" or ":dark",
// so "Adwaita-dark" gives dark. With no default settings the answer is light.
std::string desktop_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return "light";
  gboolean prefer_dark = FALSE;
  // GCharPtr frees the string copy that g_object_get returns for gtk-theme-name.
  GCharPtr name;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               name.out(), nullptr);
  const bool dark = prefer_dark || (name && g_str_has_suffix(name.get(), "-dark")) ||
                    (name && g_str_has_suffix(name.get(), ":dark"));
  return dark ? "dark" : "light";
}

// key prefixes the error messages. The command is matched by name, and anything unmatched falls
// through to the final error.
Result<json> run_window_command(PluginHost& host, std::string_view command, GtkAppWindow& window,
                                const CommandArgs& args) {
  const std::string key = "plugin:window|" + std::string(command);
  const WindowConfig& config = window.config();
  GtkWindow* gtk = window.gtk();
  if (command == "show") return done(window.show());
  if (command == "hide") return done(window.hide());
  if (command == "close") return done(window.close());
  if (command == "set_focus") return done(window.set_focus());
  if (command == "minimize") return done(window.minimize());
  if (command == "maximize") return done(window.maximize());
  if (command == "unmaximize") return done(window.unmaximize());
  // Answers null and does nothing when the configuration forbids resizing or maximizing. Otherwise
  // it reads the current state and flips it.
  if (command == "internal_toggle_maximize") {
    if (!config.resizable || !config.maximizable) return json(nullptr);
    auto maximized = window.is_maximized();
    if (!maximized) return std::move(maximized).take_error();
    return done(*maximized ? window.unmaximize() : window.maximize());
  }
  if (command == "start_dragging") return done(window.start_dragging());
  if (command == "set_position") return set_position(host, window, args);
  if (command == "set_size") return set_size(host, window, args);
  if (command == "outer_position") return map(window.outer_position(), position_json);
  if (command == "inner_position") return map(window.inner_position(), position_json);
  if (command == "outer_size") return map(window.outer_size(), size_json);
  if (command == "inner_size") return map(window.inner_size(), size_json);
  // The identity lambdas only turn the plain values of these Results into json.
  if (command == "scale_factor") return map(window.scale_factor(), [](double s) { return s; });
  if (command == "is_visible") return map(window.is_visible(), [](bool b) { return b; });
  if (command == "is_focused") return map(window.is_focused(), [](bool b) { return b; });
  if (command == "is_maximized") return map(window.is_maximized(), [](bool b) { return b; });
  if (command == "is_minimized") return map(window.is_minimized(), [](bool b) { return b; });
  if (command == "is_fullscreen") {
    // Read directly from the GDK window state. A window without a GdkWindow reports false.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    return json(gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  }
  if (command == "is_enabled") return json(gtk_widget_is_sensitive(GTK_WIDGET(gtk)) != 0);
  // These come from the window's configuration, not from a query to GTK.
  if (command == "is_always_on_top") return json(config.always_on_top);
  if (command == "is_decorated") return json(gtk_window_get_decorated(gtk) != 0);
  if (command == "is_resizable") return json(config.resizable);
  if (command == "is_maximizable") return json(config.maximizable);
  if (command == "is_minimizable") return json(config.minimizable);
  if (command == "is_closable") return json(config.closable);
  if (command == "title") return map(window.title(), [](const std::string& t) { return t; });
  if (command == "theme") return json(desktop_theme());
  if (command == "current_monitor") return map(window.current_monitor(), optional_monitor_json);
  if (command == "primary_monitor") {
    return map(host.app.windows().primary_monitor(), optional_monitor_json);
  }
  if (command == "available_monitors") {
    return map(host.app.windows().available_monitors(), [](const std::vector<Monitor>& list) {
      json out = json::array();
      for (const auto& monitor : list) out.push_back(monitor_json(monitor));
      return out;
    });
  }
  // Edges are half-open. A monitor at x 0 with width 1920 contains x = 1919 but not 1920. The
  // first matching monitor in list order wins, and a point outside every monitor answers null.
  if (command == "monitor_from_point") {
    auto x = args.number("x");
    if (!x) return std::move(x).take_error();
    auto y = args.number("y");
    if (!y) return std::move(y).take_error();
    auto monitors = host.app.windows().available_monitors();
    if (!monitors) return std::move(monitors).take_error();
    for (const auto& monitor : *monitors) {
      if (*x >= monitor.position.x && *y >= monitor.position.y &&
          *x < double(monitor.position.x) + monitor.size.width &&
          *y < double(monitor.position.y) + monitor.size.height) {
        return json(monitor_json(monitor));
      }
    }
    return json(nullptr);
  }
  if (command == "cursor_position") return map(host.app.windows().cursor_position(), position_json);
  if (command == "get_all_windows") {
    json labels = json::array();
    // The labels come from the configured windows, not from the windows currently open.
    for (const auto& entry : host.app.config().windows) labels.push_back(entry.label);
    return json(labels);
  }
  if (command == "activity_name") return not_on_this_platform(key, "it names an Android activity");
  if (command == "scene_identifier") return not_on_this_platform(key, "it names an iOS scene");
  return make_error(key + " is not provided by this program");
}

// The window a request addresses: the one it names, else its sender. On a bad label the
// request is answered and nothing is returned.
std::optional<std::string> target_label(PageRequest& request, const CommandArgs& args) {
  // An absent label means the sender's own window. A malformed label is answered here with its
  // error, so the caller must return without responding again.
  auto label = args.optional_text("label");
  if (!label) {
    request.respond(std::move(label).take_error());
    return std::nullopt;
  }
  return label->value_or(request.label);
}

}  // namespace

void handle_window(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  // An empty result means the request has already been answered.
  const auto target = target_label(request, args);
  if (!target) return;
  const std::string& label = *target;
  auto window = host.app.windows().find(label);
  if (!window) {
    request.respond(make_error("window not found: " + label));
    return;
  }
  request.respond(run_window_command(host, command, *window, args));
}

void handle_webview(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  const auto target = target_label(request, args);
  if (!target) return;
  const std::string& label = *target;
  // Answered from the configuration before any window lookup. Each configured window is listed
  // with one view carrying the same label, though a label argument is still checked first.
  if (command == "get_all_webviews") {
    json views = json::array();
    for (const auto& entry : host.app.config().windows) {
      views.push_back({{"label", entry.label}, {"windowLabel", entry.label}});
    }
    request.respond(views);
    return;
  }
  auto window = host.app.windows().find(label);
  WebKitWebView* view = host.app.view(label);
  // Both the GTK window and its WebKit view must exist for the commands below.
  if (!window || view == nullptr) {
    request.respond(make_error("webview not found: " + label));
    return;
  }
  if (command == "webview_position") {
    // Each view fills its window.
    request.respond(position_json({0, 0}));
    return;
  }
  if (command == "webview_size") {
    request.respond(map(window->inner_size(), size_json));
    return;
  }
  // Refused unless developer extras are enabled. The inspector counts as open when it is attached
  // or has its own view, and is then closed; otherwise it is shown.
  if (command == "internal_toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!webkit_settings_get_enable_developer_extras(settings)) {
      request.respond(make_error("developer tools are turned off in this build"));
      return;
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_is_attached(inspector) ||
        webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    request.respond(json(nullptr));
    return;
  }
  request.respond(
      make_error("plugin:webview|" + std::string(command) + " is not provided by this program"));
}

}  // namespace tovelin::platform::plugins
