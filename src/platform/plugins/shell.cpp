/*
 * Checks an address a page asks to open and hands it to the desktop's default handler through GIO
 * without blocking. checked_open_address refuses empty, overlong or whitespace-bearing text. It
 * parses the rest with GUri and allows only http or https with a host, or mailto with a non-empty
 * path, returning the text unchanged. handle_shell answers other commands and a `with` argument
 * with errors, then starts the launch; the opened callback owns the heap Responder and answers the
 * page once.
 */
#include "platform/plugins/shell.hpp"

#include <gio/gio.h>

#include <memory>

#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

Result<std::string> checked_open_address(std::string_view address) {
  const std::string text(address);
  // The limit is 8,192 bytes, counted before any parsing.
  if (text.empty() || text.size() > 8192)
    return make_error("shell open: the address is empty or too long");
  for (unsigned char c : text) {
    // Bytes up to 0x20 cover space, tab and newline, and 0x7f is DEL. Bytes from 0x80 up pass this
    // check.
    if (c <= 0x20 || c == 0x7f) {
      return make_error("shell open: the address holds spaces or control characters");
    }
  }
  ErrorPtr error;
  Handle<GUri*, g_uri_unref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!uri) return make_error("shell open: not a valid address: " + message_of(error, ""));
  std::string scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  const bool has_host = host != nullptr && host[0] != '\0';
  const char* path = g_uri_get_path(uri.get());
  const bool has_path = path != nullptr && path[0] != '\0';
  // The scheme is compared in lower case so "HTTPS:" is accepted, while the text returned keeps
  // its original spelling.
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  if (scheme == "http" || scheme == "https") {
    if (!has_host) return make_error("shell open: the address names no host");
    return text;
  }
  if (scheme == "mailto") {
    if (!has_path) return make_error("shell open: the mail address is empty");
    return text;
  }
  return make_error("shell open: only http, https and mailto addresses may be opened, not " +
                    scheme);
}

namespace {

void opened(GObject*, GAsyncResult* result, gpointer data) {
  // Takes ownership of the Responder allocated in handle_shell, so it is freed when the callback
  // returns on either branch.
  std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
  ErrorPtr error;
  const bool launched = g_app_info_launch_default_for_uri_finish(result, error.out());
  try {
    if (!launched) {
      (*respond)(make_error("shell open failed: " + message_of(error, "no handler")));
    } else {
      (*respond)(nlohmann::json(nullptr));
    }
  } catch (...) {
    // Dropped, the responder still settles the page's request.
  }
}

}  // namespace

void handle_shell(PluginHost&, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  if (command != "open") {
    return request.respond(
        make_error("plugin:shell|" + std::string(command) + " is not provided by this program"));
  }
  auto path = args.text("path");
  if (!path) return request.respond(std::move(path).take_error());
  if (args.has("with")) {
    return request.respond(
        make_error("shell open: choosing the program to open with is not allowed"));
  }
  auto address = checked_open_address(*path);
  if (!address) return request.respond(std::move(address).take_error());
  // The handoff talks to the session bus (and to the desktop portal where there is one): it
  // runs while the loop goes on, and the page has its answer when the desktop has taken it.
  auto* pending = new Responder(std::move(request.respond));
  g_app_info_launch_default_for_uri_async(address->c_str(), nullptr, nullptr, opened, pending);
}

}  // namespace tovelin::platform::plugins
