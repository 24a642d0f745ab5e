#include "platform/app.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/gtk_windows.hpp"
#include "platform/monitor_cache.hpp"
#include "platform/page_channel.hpp"
#include "platform/page_heaps.hpp"
#include "platform/page_storage.hpp"
#include "platform/scheme.hpp"
#include "platform/software_gl.hpp"
#include "platform/storage_check.hpp"
#include "platform/ui_thread.hpp"
#include "platform/web_process_ends.hpp"
#include "platform/window_events.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

namespace {

// The hidden windows' pages load after the pet's first frame, and at the latest this long
// after start (a page that never reports ready must not leave them unloaded).
constexpr guint kHiddenPagesLatestSeconds = 8;
// A page drawn out of sight that never reports its first frame (a web process that hangs)
// gives its window back this long after the paint began.
constexpr guint kUnseenPaintLatestSeconds = 60;
// A caret's blink cycle under the software rasteriser: about six days, and small enough that
// GTK's own text widgets (WebKit's file chooser) can scale it without overflow.
constexpr gint kSteadyCaretCycleMs = G_MAXINT / 4;

std::string default_cache_directory(const std::string& identifier) {
  return take_text(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
}

}  // namespace

std::string default_data_directory(const std::string& identifier) {
  return take_text(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
}

class PageEvents : public EventEmitter {
 public:
  explicit PageEvents(Application& app) : app_(app) {}
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    deliver(std::nullopt, event, payload);
    return {};
  }
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) override {
    deliver(std::string(label), event, payload);
    return {};
  }

 private:
  void deliver(std::optional<std::string> target, std::string_view event,
               const nlohmann::ordered_json& payload) {
    std::string script = delivery_script(event, payload);
    ui::post(
        [this, target = std::move(target), name = std::string(event), script = std::move(script)] {
          for (const auto& window : app_.config().windows) {
            if (target && window.label != *target) continue;
            if (!app_.takes_event(window.label, name)) continue;
            app_.evaluate(window.label, script);
          }
        });
  }

  Application& app_;
};

struct Application::Impl {
  Application* app = nullptr;
  GObjectPtr<WebKitWebContext> context;
  std::vector<std::unique_ptr<PageView>> views;
  std::unique_ptr<PageEvents> events;
  Handle<GMainLoop*, g_main_loop_unref> loop;
  WebProcessEnds process_ends;
  // By window label: the latest wait for a page drawn out of sight.
  std::map<std::string, unsigned> unseen_waits;
  bool reload_pending = false;
  bool quitting = false;

  // Every view shares one web process, so one end reaches all of them within moments: they
  // count as one end and are loaded again together. The windows themselves stay, where they
  // are, so the pet's page comes back in its window's place.
  void process_ended(std::string_view reason) {
    // Every view reports the same end; the first one decides, and after the decision to quit
    // the others have nothing to add.
    if (reload_pending || quitting) return;
    if (!process_ends.may_recover(WebProcessEnds::Clock::now())) {
      quitting = true;
      std::fprintf(stderr,
                   "Tovelin: the web process that shows the windows ended more than %d times "
                   "within %lld seconds (last time %.*s); quitting.\n",
                   WebProcessEnds::kAllowed,
                   static_cast<long long>(WebProcessEnds::kWindow.count()),
                   static_cast<int>(reason.size()), reason.data());
      app->request_exit(101);
      return;
    }
    std::fprintf(stderr,
                 "Tovelin: the web process that shows the windows ended (%.*s); "
                 "loading the pages again.\n",
                 static_cast<int>(reason.size()), reason.data());
    reload_pending = true;
    g_timeout_add(
        kGatherEnds.count(),
        +[](gpointer self) -> gboolean {
          auto* impl = static_cast<Impl*>(self);
          impl->reload_pending = false;
          for (const auto& view : impl->views) {
            if (view->process_ended() && view->load_started()) view->reload();
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static constexpr std::chrono::milliseconds kGatherEnds{200};
};

Result<std::unique_ptr<Application>> Application::create(
    AppConfig config, std::shared_ptr<const AssetProvider> assets, AppOptions options) {
  // Before any thread of GTK's or WebKit's reads the environment.
  const bool software_gl = prefer_cpu_drawing_under_software_gl();
  do_without_unstorable_shader_cache();
  bound_page_heaps();
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    return make_error(std::string("Failed to initialize GTK: cannot open display: ") +
                      (display ? display : ""));
  }
  ui::adopt_current_thread();
  if (software_gl) {
    // A blinking caret redraws its window twice a second, and through the software rasteriser
    // each frame is costly; WebKit's caret follows GTK's settings. With blinking turned off,
    // though, WebKit asks for a rendering update at every display refresh for as long as a
    // caret shows, so the caret keeps blinking, once in days: it stays lit and nothing wakes.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time",
                 kSteadyCaretCycleMs, nullptr);
  }

  std::unique_ptr<Application> app(new Application());
  app->config_ = std::move(config);
  app->options_ = std::move(options);
  app->assets_ = std::move(assets);
  app->tasks_ = std::make_unique<TaskPool>();
  app->impl_ = std::make_unique<Impl>();
  app->impl_->app = app.get();
  app->software_gl_ = software_gl;
  app->impl_->events = std::make_unique<PageEvents>(*app);

  const std::string& id = app->config_.identity.identifier;
  const std::string data_dir = app->options_.data_directory.empty() ? default_data_directory(id)
                                                                    : app->options_.data_directory;
  const std::string cache_dir = app->options_.data_directory.empty()
                                    ? default_cache_directory(id)
                                    : app->options_.data_directory + "/cache";
  // Page storage on a folder it cannot write keeps nothing, not even for the session; held in
  // memory instead, the settings last until the program quits. A copy started beside another
  // works on a snapshot of the other's.
  const PageStorage& storage = claim_page_storage(data_dir, cache_dir);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      storage.kept_in_memory()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", storage.data_directory().c_str(),
                                            "base-cache-directory",
                                            storage.cache_directory().c_str(), nullptr));
  app->impl_->context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* context = app->impl_->context.get();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (app->options_.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  register_app_scheme(context, app->assets_, app->config_.content_security_policy);
  return app;
}

Application::Application() : windows_(std::make_unique<GtkWindowSystem>()) {}

Application::~Application() = default;

WindowSystem& Application::window_system() {
  return *windows_;
}

EventEmitter& Application::events() {
  return *impl_->events;
}

WebKitWebView* Application::view(std::string_view label) const {
  for (const auto& view : impl_->views) {
    if (view->label() == label) return view->web_view();
  }
  return nullptr;
}

bool Application::takes_event(std::string_view label, std::string_view event) const {
  for (const auto& view : impl_->views) {
    if (view->label() == label) return view->wants(event);
  }
  return true;  // evaluate answers for a window without a page
}

void Application::evaluate(const std::string& label, const std::string& script,
                           std::function<void(Result<std::string>)> done) {
  for (const auto& view : impl_->views) {
    if (view->label() == label) {
      view->evaluate(script, std::move(done));
      return;
    }
  }
  if (done) done(make_error("no window labelled " + label));
}

void Application::request_exit(int status) {
  ui::post([this, status] {
    exit_status_ = status;
    if (impl_->loop) g_main_loop_quit(impl_->loop.get());
  });
}

int Application::run() {
  impl_->loop.reset(g_main_loop_new(nullptr, FALSE));
  ui::post([this] {
    // The shown windows come first: the first view made starts the web process, and their
    // pages are its first work; the hidden windows follow.
    for (const auto& window_config : config_.windows) {
      if (window_config.visible) make_page(window_config);
    }
    for (const auto& view : impl_->views) view->load();
    for (const auto& window_config : config_.windows) {
      if (!window_config.visible) make_page(window_config);
    }
    on_monitors_changed([this] {
      (void)impl_->events->emit(kMonitorsChangedEvent, nlohmann::ordered_json(nullptr));
    });
    // In one web process the hidden windows' pages would hold up the pet's first frame: they
    // follow once it is drawn, or soon anyway.
    g_timeout_add_seconds(
        kHiddenPagesLatestSeconds,
        +[](gpointer self) {
          static_cast<Application*>(self)->load_hidden_pages();
          return G_SOURCE_REMOVE;
        },
        this);
    for (const auto& window_config : config_.windows) {
      if (!window_config.visible) continue;
      auto window = windows_->find(window_config.label);
      gtk_widget_show_all(GTK_WIDGET(window->gtk()));
      if (window_config.focus) gtk_window_present(window->gtk());
    }
    if (setup_) setup_();
  });
  g_main_loop_run(impl_->loop.get());
  impl_->loop.reset();
  end_page_storage();
  return exit_status_;
}

void Application::make_page(const WindowConfig& window_config) {
  PageView* first = impl_->views.empty() ? nullptr : impl_->views.front().get();
  auto window = std::make_shared<GtkAppWindow>(window_config, config_.default_window_icon);
  PageView::Hooks hooks;
  hooks.on_request = [this](PageRequest request) { route(std::move(request)); };
  if (window_config.visible) {
    hooks.on_ready = [this] { load_hidden_pages(); };
  } else if (window_config.paint_before_first_show) {
    hooks.on_ready = [this, label = window_config.label] { paint_unseen(label); };
  }
  hooks.on_process_ended = [this](std::string_view reason) { impl_->process_ended(reason); };
  // The page hears of every move; the web view's own handler (connected with the view)
  // does not need the moves within a monitor.
  forward_window_events(*window, *impl_->events);
  window->keep_moves_from_later_handlers();
  auto view = std::make_unique<PageView>(*window, impl_->context.get(), first, config_,
                                         std::move(hooks), options_.automation, software_gl_);
  windows_->add(window);
  gtk_widget_realize(GTK_WIDGET(window->gtk()));
  // A hidden window's page loads at its first show at the latest.
  g_signal_connect(window->gtk(), "show", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<PageView*>(data)->load();
                   }),
                   view.get());
  impl_->views.push_back(std::move(view));
}

void Application::paint_unseen(const std::string& label) {
  auto window = windows_->find(label);
  PageView* page = nullptr;
  for (const auto& view : impl_->views) {
    if (view->label() == label) page = view.get();
  }
  if (!window || page == nullptr) return;
  // A page loaded again while its window is out of sight (a reload before the first frame
  // came) is waited for in turn: the document that was waited for is gone.
  if (!window->painting_unseen() && !window->begin_unseen_paint()) return;
  // The last document waited for ends it, or the time limit, whichever comes first; a document
  // replaced meanwhile answers when it goes, too early for the one that replaced it.
  const unsigned wait = ++impl_->unseen_waits[label];
  page->after_first_frame([this, window, label, wait] {
    if (impl_->unseen_waits[label] == wait) window->end_unseen_paint();
  });
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kUnseenPaintLatestSeconds,
      +[](gpointer data) {
        static_cast<GtkAppWindow*>(data)->end_unseen_paint();
        return G_SOURCE_REMOVE;
      },
      window.get(), nullptr);
}

void Application::load_hidden_pages() {
  for (const auto& view : impl_->views) view->load();
  if (auto work = std::move(after_first_frame_)) {
    after_first_frame_ = nullptr;
    work();
  }
}

void Application::note_listener(const PageRequest& request) {
  const auto event = request.args.find("event");
  if (event == request.args.end() || !event->is_string()) return;
  for (const auto& view : impl_->views) {
    if (view->label() == request.label) view->listened(event->get_ref<const std::string&>());
  }
}

void Application::route(PageRequest request) {
  std::string_view command = request.command;
  if (command.starts_with("plugin:")) {
    // Framework commands run only for the windows the permission table grants them to.
    if (auto allowed = check_permission(config_.permissions, command, request.label); !allowed) {
      request.respond(std::move(allowed).take_error());
      return;
    }
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
      handle_page_event(*impl_->events, std::move(request));
      return;
    }
    if (command == "plugin:event|listen") note_listener(request);
    if (plugin_handler_) {
      plugin_handler_(std::move(request));
    } else {
      request.respond(make_error("plugin command " + request.command + " is not available"));
    }
    return;
  }
  if (command_handler_) {
    command_handler_(std::move(request));
  } else {
    request.respond(make_error("Command " + request.command + " not found"));
  }
}

}  // namespace tovelin::platform
