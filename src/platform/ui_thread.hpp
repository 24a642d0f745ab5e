// Running work on the GTK thread. From a worker, post() queues the call on the UI loop and
// call() waits for its result; on the UI thread both run the call inline (no self-deadlock).
#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace tovelin::platform::ui {

// Records the calling thread as the UI thread; called once before the loop starts.
void adopt_current_thread();
bool on_ui_thread();
// Queues fn on the UI loop, in order with every other posted call.
void post(std::function<void()> fn);

template <class F>
auto call(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_ui_thread()) return fn();
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto future = task.get_future();
  auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
  post([shared] { (*shared)(); });
  return future.get();
}

}  // namespace tovelin::platform::ui
