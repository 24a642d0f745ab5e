// Process control: exit with a status, or start the program again and exit.
#include <glib.h>

#include <fstream>
#include <iterator>

#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

// The arguments this process was started with, after the program's own name.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    parts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

}  // namespace

void handle_process(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  if (command == "exit") {
    auto code = args.has("code") ? args.integer("code") : Result<std::int64_t>(0);
    if (!code) return request.respond(std::move(code).take_error());
    request.respond(nlohmann::json(nullptr));
    host.app.request_exit(static_cast<int>(*code));
    return;
  }
  if (command == "restart") {
    // The executable's path was taken at start, so a program replaced by an update starts
    // in its new version.
    std::vector<std::string> argv_text{host.executable};
    for (auto& argument : own_arguments()) argv_text.push_back(std::move(argument));
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    ErrorPtr error;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       error.out())) {
      return request.respond(make_error("restart failed: " + message_of(error, "")));
    }
    request.respond(nlohmann::json(nullptr));
    host.app.request_exit(0);
    return;
  }
  request.respond(
      make_error("plugin:process|" + std::string(command) + " is not provided by this program"));
}

}  // namespace tovelin::platform::plugins
