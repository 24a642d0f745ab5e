/*
 * Writes, removes and checks the XDG autostart entry that starts the program at login.
 * enable_autostart checks the executable path, creates the autostart folder and writes the text
 * built by autostart_desktop_entry; that text's Exec line goes through exec_argument and its Name
 * through single_line. disable_autostart and autostart_enabled find the same file through
 * autostart_path, so all three agree on one location for a given name. handle_autostart maps the
 * enable, disable and is_enabled commands onto these, with the product name as the file stem and
 * the host's executable started with kAutostartArguments.
 */
#include "platform/plugins/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

// Exec arguments: quoted when they hold a reserved character, with `"`, `` ` ``, `$` and `\`
// escaped; every `%` doubled so it is never taken for a field code.
std::string exec_argument(const std::string& argument) {
  std::string escaped;
  // An empty argument is always quoted, so it becomes `""` and still counts as an argument instead
  // of vanishing from the Exec line.
  bool quote = argument.empty();
  for (char c : argument) {
    // A single reserved character anywhere quotes the whole argument, e.g. "My App" becomes "\"My
    // App\"".
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr) quote = true;
    // Percent signs are doubled whether or not the argument is quoted, e.g. 50% becomes 50%% and
    // stays unquoted.
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // Escaping comes first and quoting second, so for a$b the escaped text is a\$b and the quoted
  // form is "a\$b".
  std::string out = quote ? "\"" + escaped + "\"" : escaped;
  // The file format escapes backslashes once more.
  std::string file_text;
  // Continuing the example, "a\$b" is written to the file as "a\\$b", since the file format undoes
  // one level of backslashes before the Exec rules are applied.
  for (char c : out) {
    if (c == '\\') file_text += '\\';
    file_text += c;
  }
  return file_text;
}

// Line breaks become spaces so that a name cannot end the Name or Comment line and start a new
// key.
std::string single_line(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

std::string autostart_directory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require, and the default under the
  // home folder is used instead.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the home folder that GLib reports.
  return std::string(home && *home ? home : g_get_home_dir()) + "/.config/autostart";
}

std::string autostart_path(const std::string& name) {
  return autostart_directory() + "/" + name + ".desktop";
}

std::string autostart_desktop_entry(const AutostartEntry& entry) {
  std::string exec = exec_argument(entry.executable);
  for (const auto& argument : entry.arguments) exec += " " + exec_argument(argument);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         single_line(entry.name) +
         "\n"
         "Comment=Starts " +
         single_line(entry.name) +
         " at login\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<void> enable_autostart(const AutostartEntry& entry) {
  // Checked first, because a relative or empty path would be resolved against whatever folder the
  // desktop starts from at login.
  if (!g_path_is_absolute(entry.executable.c_str())) {
    return make_error("cannot enable launch at login: the program's path is unknown");
  }
  // The entry is UTF-8 text and Exec quoting has no escape for other bytes: such a path
  // cannot be written so that the desktop runs this program.
  if (!g_utf8_validate(entry.executable.data(), static_cast<gssize>(entry.executable.size()),
                       nullptr)) {
    return make_error(
        "cannot enable launch at login: the program's path is not valid UTF-8, which an "
        "autostart entry cannot hold; move the program to a folder with a UTF-8 name");
  }
  // A line feed in the path would start a new line, and so a new key, in the entry.
  for (unsigned char c : entry.executable) {
    if (c < 0x20 || c == 0x7f) {
      return make_error(
          "cannot enable launch at login: the program's path holds a control character");
    }
  }
  const std::string directory = autostart_directory();
  // Missing parent folders are created as well, and each new folder is created with mode 0700.
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
    return make_error("cannot create " + directory + ": " + std::strerror(errno));
  }
  const std::string path = autostart_path(entry.name);
  const std::string text = autostart_desktop_entry(entry);
  ErrorPtr error;
  // Replaces any earlier file in full, so enabling again rewrites the entry with the current path
  // and arguments.
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                           error.out())) {
    return make_error("cannot write " + path + ": " + message_of(error, "unknown error"));
  }
  return {};
}

Result<void> disable_autostart(const std::string& name) {
  const std::string path = autostart_path(name);
  // A file that is already gone counts as success, so disabling twice does not fail.
  if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
    return make_error("cannot remove " + path + ": " + std::strerror(errno));
  }
  return {};
}

bool autostart_enabled(const std::string& name) {
  // Only checks that a regular file exists; its Exec line is never read, so an entry that points
  // at another path still counts as enabled.
  return g_file_test(autostart_path(name).c_str(), G_FILE_TEST_IS_REGULAR);
}

void handle_autostart(PluginHost& host, std::string_view command, PageRequest request) {
  const std::string& name = host.app.config().identity.product_name;
  if (command == "enable") {
    auto enabled = enable_autostart({name, host.executable, kAutostartArguments});
    if (!enabled) return request.respond(std::move(enabled).take_error());
    return request.respond(nlohmann::json(nullptr));
  }
  if (command == "disable") {
    auto disabled = disable_autostart(name);
    if (!disabled) return request.respond(std::move(disabled).take_error());
    return request.respond(nlohmann::json(nullptr));
  }
  if (command == "is_enabled") return request.respond(nlohmann::json(autostart_enabled(name)));
  request.respond(
      make_error("plugin:autostart|" + std::string(command) + " is not provided by this program"));
}

}  // namespace tovelin::platform::plugins
