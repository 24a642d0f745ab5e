// Runs the framework page commands ("plugin:group|command") that passed the permission check:
// window and webview queries and operations, events, application information, paths, images,
// and the four plugins (launch at login, process, shell open, self-update).
#pragma once

#include <memory>
#include <string>

#include "platform/app.hpp"

namespace tovelin::platform {

namespace plugins {
struct PluginHost;
}

class PluginRouter {
 public:
  struct Options {
    // The program's executable; empty: the running one.
    std::string executable;
  };

  explicit PluginRouter(Application& app) : PluginRouter(app, Options{}) {}
  PluginRouter(Application& app, Options options);
  ~PluginRouter();
  PluginRouter(const PluginRouter&) = delete;
  PluginRouter& operator=(const PluginRouter&) = delete;

  // UI thread. Answers through request.respond, now or later.
  void handle(PageRequest request);

 private:
  std::unique_ptr<plugins::PluginHost> host_;
};

// The path of the running executable (the AppImage when started from one).
std::string current_executable();

}  // namespace tovelin::platform
