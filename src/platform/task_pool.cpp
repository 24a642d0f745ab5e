#include "platform/task_pool.hpp"

#include <chrono>

namespace tovelin::platform {

TaskPool::TaskPool(std::size_t resident_workers, std::size_t max_workers)
    : resident_(resident_workers == 0 ? 1 : resident_workers),
      max_(max_workers < resident_ ? resident_ : max_workers) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [this] { return workers_ == 0; });
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ > 0) {
    wake_.notify_one();
    return;
  }
  if (workers_ < max_) {
    const bool resident = workers_ < resident_;
    ++workers_;
    std::thread([this, resident] { worker_loop(resident); }).detach();
  }
}

void TaskPool::worker_loop(bool resident) {
  using namespace std::chrono_literals;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      bool woke = true;
      if (resident) {
        wake_.wait(lock);
      } else {
        woke = wake_.wait_for(lock, 30s) == std::cv_status::no_timeout;
      }
      --idle_;
      if (!woke && queue_.empty()) {
        --workers_;
        drained_.notify_all();
        return;
      }
    }
    if (queue_.empty() && stopping_) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task must never take its worker down; bodies report failures as values.
    }
    lock.lock();
  }
  --workers_;
  drained_.notify_all();
}

}  // namespace tovelin::platform
