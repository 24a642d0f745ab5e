// The updater group: check, download, install, download_and_install. Network and disk work
// runs on the task pool; progress goes to the asking page as events on the name it chose.
#include <chrono>
#include <mutex>

#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "platform/plugins/updater.hpp"

namespace tovelin::platform::plugins {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Per-update state kept under a resource id between commands: the info found by check, the
// verified package once a download succeeds, and a busy flag. The mutex guards package and busy,
// because both the request path and the pool tasks read and write them.
struct PendingUpdate {
  UpdateInfo info;
  std::mutex mutex;
  std::optional<VerifiedPackage> package;
  // Set while a download or install task for this id is running, so a second request on the same
  // id is refused instead of racing it. It is cleared in finish, or right after a failed spawn.
  bool busy = false;
};

// With no timeout the result is an empty optional, meaning no limit. Otherwise the value must be
// in (0, 86,400,000], which is 24 hours in milliseconds, and the cast truncates: 1500.7 becomes
// 1500 ms.
Result<std::optional<std::chrono::milliseconds>> timeout_arg(const CommandArgs& args) {
  auto timeout = args.optional_number("timeout");
  if (!timeout) return std::move(timeout).take_error();
  if (!*timeout) return std::optional<std::chrono::milliseconds>{};
  if (**timeout <= 0 || **timeout > 24.0 * 3600 * 1000)
    return args.invalid("timeout", "a positive number of milliseconds");
  return std::optional<std::chrono::milliseconds>{
      std::chrono::milliseconds(static_cast<long long>(**timeout))};
}

// Chunks are summed and sent at most every 100 ms, so a fast download does not flood the page.
class ProgressSender {
 public:
  // The callbacks capture this, so the sender must outlive every call to them. The download task
  // keeps it on its stack for the whole blocking download.
  ProgressSender(EventEmitter& events, std::string label, std::optional<std::string> event)
      : events_(events), label_(std::move(label)), event_(std::move(event)) {}

  DownloadEvents callbacks() {
    DownloadEvents out;
    out.started = [this](std::optional<std::uint64_t> length) {
      send({{"event", "Started"},
            {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
    };
    // last_ starts at the clock's zero point, so the first chunk is usually flushed at once. After
    // that, chunks of 10 and 20 bytes that arrive within 100 ms are summed and sent as one
    // Progress event of 30.
    out.progress = [this](std::uint64_t chunk) {
      pending_ += chunk;
      if (Clock::now() - last_ >= std::chrono::milliseconds(100)) flush();
    };
    // Flushing before Finished makes sure the last partial sum is sent, so the chunkLength values
    // add up to every chunk that was reported.
    out.finished = [this] {
      flush();
      send({{"event", "Finished"}});
    };
    return out;
  }

 private:
  void flush() {
    if (pending_ == 0) return;
    send({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
    last_ = Clock::now();
  }
  // Without an onEvent name the page gets no progress events. Emit failures are ignored, so
  // progress reporting can never fail a download.
  void send(const json& payload) {
    if (event_) (void)events_.emit_to(label_, *event_, payload);
  }

  EventEmitter& events_;
  std::string label_;
  std::optional<std::string> event_;
  std::uint64_t pending_ = 0;
  Clock::time_point last_{};
};

// Empty date and body become null. The rid is the id that the page passes back to download and
// install.
json update_json(std::uint32_t rid, const UpdateInfo& info) {
  return {{"rid", rid},
          {"currentVersion", info.current_version},
          {"version", info.version},
          {"date", info.date.empty() ? json(nullptr) : json(info.date)},
          {"body", info.body.empty() ? json(nullptr) : json(info.body)},
          {"rawJson", info.raw}};
}

}  // namespace

void handle_updater(PluginHost& host, std::string_view command, PageRequest request) {
  run_updater_command({host.app.tasks(), host.app.events(), host.resources, host.updater}, command,
                      std::move(request));
}

// The timeout is parsed and the updater is required before the command is even looked at, so a bad
// timeout fails every command, check included.
void run_updater_command(UpdaterCommandContext context, std::string_view command,
                         PageRequest request) {
  CommandArgs args(request.command, request.args);
  auto timeout = timeout_arg(args);
  if (!timeout) return request.respond(std::move(timeout).take_error());
  std::shared_ptr<Updater> updater = context.updater;
  if (!updater) return request.respond(make_error("the updater is not configured"));

  // On the pool: no newer release answers null. Otherwise the info is stored as a PendingUpdate of
  // kind "update", and the page gets its id along with the details.
  if (command == "check") {
    auto started = context.tasks.spawn(
        [resources = &context.resources, updater, timeout = *timeout, respond = request.respond] {
          auto found = updater->check(timeout);
          if (!found) return respond(std::move(found).take_error());
          if (!*found) return respond(json(nullptr));
          auto pending = std::make_shared<PendingUpdate>();
          pending->info = std::move(**found);
          const std::uint32_t rid = resources->add(pending, "update");
          respond(update_json(rid, pending->info));
        },
        Lane::updates);
    // If the pool refuses the task, the request is answered here. Otherwise the task answers it.
    if (!started) request.respond(std::move(started).take_error());
    return;
  }

  if (command != "download" && command != "install" && command != "download_and_install") {
    return request.respond(
        make_error("plugin:updater|" + std::string(command) + " is not provided by this program"));
  }
  auto rid = args.integer("rid");
  if (!rid) return request.respond(std::move(rid).take_error());
  // An unknown id, or one stored under another kind, is reported as having no update.
  auto pending = context.resources.get<PendingUpdate>(static_cast<std::uint32_t>(*rid), "update");
  if (!pending) return request.respond(make_error("no update with id " + std::to_string(*rid)));
  auto event = args.optional_text("onEvent");
  if (!event) return request.respond(std::move(event).take_error());
  {
    // The busy flag is checked and set under one lock, so two concurrent requests cannot both get
    // through.
    std::lock_guard lock(pending->mutex);
    if (pending->busy)
      return request.respond(make_error("this update is already being downloaded or installed"));
    pending->busy = true;
  }
  // download only fetches, install only puts in place, and download_and_install does both in that
  // order.
  const bool fetch = command != "install";
  const bool put_in_place = command != "download";
  auto started = context.tasks.spawn(
      [events = &context.events, updater, pending, fetch, put_in_place, timeout = *timeout,
       event = std::move(*event), label = request.label, respond = request.respond] {
        // busy is cleared before the response is sent, so a page that gets the download's answer
        // can ask for install at once without being refused.
        auto finish = [&](Result<json> answer) {
          {
            std::lock_guard lock(pending->mutex);
            pending->busy = false;
          }
          respond(std::move(answer));
        };
        if (fetch) {
          ProgressSender progress(*events, label, event);
          auto package = updater->download(pending->info, timeout, progress.callbacks());
          if (!package) return finish(std::move(package).take_error());
          std::lock_guard lock(pending->mutex);
          // The package is kept for a later install. A new download replaces it, and a failed one
          // leaves any earlier package as it was.
          pending->package.emplace(std::move(package).value());
        }
        if (put_in_place) {
          // The package is copied under the lock and installed outside it, so the slow disk work
          // does not hold the mutex.
          std::optional<VerifiedPackage> package;
          {
            std::lock_guard lock(pending->mutex);
            package = pending->package;
          }
          if (!package)
            return finish(make_error("install failed: the update has not been downloaded"));
          if (auto installed = updater->install(*package); !installed) {
            return finish(std::move(installed).take_error());
          }
        }
        finish(json(nullptr));
      },
      Lane::updates);
  // finish never runs when the spawn fails, so busy must be cleared here, or the update would stay
  // refused for good.
  if (!started) {
    {
      std::lock_guard lock(pending->mutex);
      pending->busy = false;
    }
    request.respond(std::move(started).take_error());
  }
}

}  // namespace tovelin::platform::plugins
