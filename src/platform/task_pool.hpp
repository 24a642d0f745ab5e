// Worker threads for the commands that may block (X11 round trips, HTTP). The pool grows
// when every worker is busy, so one slow request never holds up the others, and shrinks
// back after idling.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovelin::platform {

class TaskPool {
 public:
  explicit TaskPool(std::size_t resident_workers = 4, std::size_t max_workers = 64);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void worker_loop(bool resident);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  std::size_t resident_;
  std::size_t max_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tovelin::platform
