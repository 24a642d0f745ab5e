// What the framework page commands share: the application, the resources pages hold by id
// (images, found updates), and where the program's own executable lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/plugins/image_decode.hpp"

namespace tovelin::platform::plugins {

class Updater;

// Resources the pages refer to by number; closed with "plugin:resources|close".
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource, std::string kind) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_++;
    entries_[id] = {std::move(kind), std::move(resource)};
    return id;
  }
  template <class T>
  std::shared_ptr<T> get(std::uint32_t id, std::string_view kind) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.kind != kind) return nullptr;
    return std::static_pointer_cast<T>(it->second.resource);
  }
  bool close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return entries_.erase(id) > 0;
  }

 private:
  struct Entry {
    std::string kind;
    std::shared_ptr<void> resource;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_ = 1;
};

struct PluginHost {
  PluginHost(Application& application, std::string program)
      : app(application), executable(std::move(program)) {}
  Application& app;
  std::string executable;  // the program to start again, and what launch at login starts
  ResourceTable resources;
  // 512 MB: what one decode of the largest picture holds at its peak (its decoded pixels and
  // their RGBA copy), or two such pictures kept; a thousand images of any size.
  std::shared_ptr<ImageBudget> images =
      std::make_shared<ImageBudget>(2 * kMaxImagePixels * 4, 1000);
  std::mutex rgba_answer_mutex;
  std::shared_ptr<Updater> updater;
  std::atomic<std::uint64_t> next_listener{1};
};

// "." and ".." resolved and repeated separators folded, without touching the disk.
std::string normalize_path(std::string_view path);

// One function per command group; `command` is the part after "|". Each answers through
// request.respond exactly once.
void handle_window(PluginHost& host, std::string_view command, PageRequest request);
void handle_webview(PluginHost& host, std::string_view command, PageRequest request);
void handle_app(PluginHost& host, std::string_view command, PageRequest request);
void handle_event(PluginHost& host, std::string_view command, PageRequest request);
void handle_path(PluginHost& host, std::string_view command, PageRequest request);
void handle_image(PluginHost& host, std::string_view command, PageRequest request);
void handle_resources(PluginHost& host, std::string_view command, PageRequest request);
void handle_autostart(PluginHost& host, std::string_view command, PageRequest request);
void handle_process(PluginHost& host, std::string_view command, PageRequest request);
void handle_shell(PluginHost& host, std::string_view command, PageRequest request);
void handle_updater(PluginHost& host, std::string_view command, PageRequest request);

// The updater group over explicit parts, so it runs without a display.
struct UpdaterCommandContext {
  TaskPool& tasks;
  EventEmitter& events;
  ResourceTable& resources;
  std::shared_ptr<Updater> updater;
};
void run_updater_command(UpdaterCommandContext context, std::string_view command,
                         PageRequest request);

}  // namespace tovelin::platform::plugins
