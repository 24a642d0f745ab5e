// Our webview application layer: one GTK window with one WebKit view per window-table entry,
// all views in one web context (one origin, one page storage, one web process), the app
// scheme serving the embedded pages, and the page channel.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/config.hpp"
#include "platform/events.hpp"
#include "platform/page_request.hpp"
#include "platform/task_pool.hpp"
#include "platform/window.hpp"
#include "support/result.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tovelin::platform {

class GtkWindowSystem;

inline constexpr const char* kScheme = "tovelin";
inline constexpr const char* kOrigin = "tovelin://localhost";

// $XDG_DATA_HOME/<identifier>: where page storage lives unless AppOptions names a folder.
std::string default_data_directory(const std::string& identifier);

struct AppOptions {
  // Test builds only: lets WebKitWebDriver drive the views.
  bool automation = false;
  // Where page storage lives; empty: $XDG_DATA_HOME/<identifier>.
  std::string data_directory;
};

class Application {
 public:
  // Opens the display and builds the web context. Fails with the window system's message.
  static Result<std::unique_ptr<Application>> create(AppConfig config,
                                                     std::shared_ptr<const AssetProvider> assets,
                                                     AppOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const AppConfig& config() const { return config_; }
  GtkWindowSystem& windows() { return *windows_; }
  // The same windows as the commands see them.
  WindowSystem& window_system();
  EventEmitter& events();
  TaskPool& tasks() { return *tasks_; }

  // Application commands (names without "plugin:"), called on the UI thread.
  void set_command_handler(RequestHandler handler) { command_handler_ = std::move(handler); }
  // "plugin:group|command" keys other than the event group, called on the UI thread.
  void set_plugin_handler(RequestHandler handler) { plugin_handler_ = std::move(handler); }
  // Runs once on the loop's first turn, after every window was created.
  void set_setup(std::function<void()> setup) { setup_ = std::move(setup); }
  // Runs once after the shown windows' first frame (or a few seconds after start at the
  // latest): work the pet's first frame must not wait for.
  void set_after_first_frame(std::function<void()> work) { after_first_frame_ = std::move(work); }

  // Runs the loop until request_exit; returns the exit status.
  int run();
  // Thread-safe.
  void request_exit(int status);

  // Runs script in the page of a window; UI thread. The callback gets the JSON text of the
  // result (or an error).
  void evaluate(const std::string& label, const std::string& script,
                std::function<void(Result<std::string>)> done = {});
  WebKitWebView* view(std::string_view label) const;
  // Whether the page of a window takes an event now: one it would drop is not sent; UI thread.
  bool takes_event(std::string_view label, std::string_view event) const;

  struct Impl;

 private:
  Application();
  void route(PageRequest request);
  void note_listener(const PageRequest& request);
  void load_hidden_pages();
  void make_page(const WindowConfig& window_config);
  // Draws a hidden window's page once out of sight (see GtkAppWindow::begin_unseen_paint).
  void paint_unseen(const std::string& label);

  AppConfig config_;
  AppOptions options_;
  std::shared_ptr<const AssetProvider> assets_;
  std::unique_ptr<GtkWindowSystem> windows_;  // by pointer: this header is read without GTK
  std::unique_ptr<TaskPool> tasks_;
  RequestHandler command_handler_;
  RequestHandler plugin_handler_;
  std::function<void()> setup_;
  std::function<void()> after_first_frame_;
  std::unique_ptr<Impl> impl_;
  int exit_status_ = 0;
  bool software_gl_ = false;

  friend struct Impl;
};

}  // namespace tovelin::platform
