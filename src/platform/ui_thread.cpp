#include "platform/ui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tovelin::platform::ui {

namespace {

std::atomic<std::thread::id> ui_thread_id{};

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
    // Nothing may unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void adopt_current_thread() {
  ui_thread_id = std::this_thread::get_id();
}

bool on_ui_thread() {
  return ui_thread_id.load() == std::this_thread::get_id();
}

void post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // Same priority for every posted call, so they run in the order they were posted.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, boxed, free_posted);
}

}  // namespace tovelin::platform::ui
