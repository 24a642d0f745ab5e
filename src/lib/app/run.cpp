#include "lib/app/run.hpp"

#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "lib/app/dispatch.hpp"
#include "lib/app/setup.hpp"
#include "lib/app/tray.hpp"
#include "lib/context/context.hpp"
#include "lib/core/app_handle.hpp"
#include "lib/secrets/private_files.hpp"
#include "lib/secrets/token_key.hpp"
#include "platform/app.hpp"
#include "platform/compositing_notice.hpp"
#include "platform/plugin_router.hpp"

namespace tovelin_lib {

namespace {

// The context is built on a thread of its own with a stack of a fixed size, so the builder's
// large brace-initialised tables (window table, permission manifests, page scripts) get the
// same room whatever stack limit (`ulimit -s`) or thread the program was started with.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  AssetCatalogue catalogue;
  std::optional<AppContext> context;
  bool failed = false;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = build_app_context(job->catalogue);
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

int run_with(const RunOptions& options) {
  // A quit ends the process while commands may still run on the workers (the token key's
  // HKDF among them); OpenSSL freeing its state among the exit handlers would crash them.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // The shared state lives until the process ends; it is never torn down.
  auto* state = new AppState();

  // Built on its own thread (see kContextStack), and waited for.
  ContextJob job{options.pages.empty() ? AssetCatalogue::embedded() : AssetCatalogue(options.pages),
                 std::nullopt, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  if (int error = pthread_create(&thread, &attributes, build_context, &job); error != 0) {
    pthread_attr_destroy(&attributes);
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    fail("the generated application context failed during its creation");
  }
  AppContext& context = *job.context;
  if (options.update_feed) context.config.plugins["updater"] = *options.update_feed;
  for (const auto& script : options.page_scripts) {
    context.config.global_scripts.push_back({"test-hooks", script});
  }

  // The data folder holds the page storage and the token key file: the user's alone, also
  // what older versions and the web engine's helpers wrote there with the usual modes.
  ::umask(077);
  if (auto made = secrets::make_private(secrets::data_directory()); !made) {
    std::fprintf(stderr, "Tovelin: %s\n", made.error().c_str());
  }

  tovelin::platform::AppOptions app_options;
  app_options.automation = options.automation;
  auto created =
      tovelin::platform::Application::create(context.config, context.assets, app_options);
  if (!created) fail("error while running tovelin application: " + created.error());
  tovelin::platform::Application* app = created.value().release();
  tovelin::platform::watch_compositing();

  auto* handle = new AppHandle{app->window_system(), app->events(), app->tasks(), *state,
                               [app](int status) { app->request_exit(status); }};
  if (!options.notion_base.empty()) handle->notion_base = options.notion_base;
  app->set_command_handler([handle](tovelin::platform::PageRequest request) {
    dispatch_command(*handle, request.command, std::move(request.args), std::move(request.respond));
  });
  // The framework's own page commands; lives as long as the process, like the handle.
  auto* router = new tovelin::platform::PluginRouter(*app, {options.executable});
  app->set_plugin_handler(
      [router](tovelin::platform::PageRequest request) { router->handle(std::move(request)); });
  app->set_setup([app, handle, &options] {
    place_pet_at_start(*handle);
    if (options.after_setup) options.after_setup(*app, *handle);
  });
  // Loading the tray's libraries and meeting the session bus take as long as a good part of
  // the pet's start; the icon comes once the pet is drawn.
  app->set_after_first_frame([handle] {
    if (auto made = setup_tray(*handle); !made) fail(made.error());
  });
  return app->run();
}

void run() {
  std::exit(run_with({}));
}

}  // namespace tovelin_lib
