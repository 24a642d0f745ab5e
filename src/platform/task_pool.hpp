// Worker threads for the commands that may block (X11 round trips, HTTP). A task never waits
// behind a running one while the pool may still start a worker: it is handed to an idle
// worker, or to a new one. Each outside service has a lane with a bound of its own, so
// requests to a server that never answers hold only that service's lane: neither the local
// commands nor another service wait behind them. So do the keyring (a lookup waits on its
// unlock prompt) and image decodes (each may hold a core for long). Workers beyond the
// resident ones leave after idling.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform {

enum class Lane { local, notion, kanban, updates, secrets, images };
inline constexpr std::size_t kLanes = 6;

struct TaskPoolLimits {
  std::size_t resident_workers = 4;
  // At most this many tasks of each lane run at once, in the order of Lane.
  std::array<std::size_t, kLanes> lane_workers{48, 16, 4, 4, 2, 2};
  std::chrono::milliseconds idle_exit{30000};
};

class TaskPool {
 public:
  explicit TaskPool(TaskPoolLimits limits = {});
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task, now or once its lane has room. When the task needs a new worker and no
  // thread can be made, the task is dropped unrun and the error says why; the caller answers
  // for it.
  Result<void> spawn(std::function<void()> task, Lane lane = Lane::local);

 private:
  struct Worker;
  struct Queue {
    std::deque<std::function<void()>> waiting;
    std::size_t running = 0;
    std::size_t limit = 1;
  };

  Result<void> start_worker(std::function<void()>& first, Lane lane);
  void worker_loop(Worker& self);
  bool take_waiting(std::function<void()>& task, Lane& lane);
  Queue& queue(Lane lane) { return queues_[static_cast<std::size_t>(lane)]; }

  std::mutex mutex_;
  std::condition_variable drained_;
  std::array<Queue, kLanes> queues_;
  std::vector<Worker*> idle_;  // parked workers, each waiting on its own hand-over
  TaskPoolLimits limits_;
  std::size_t workers_ = 0;
  std::size_t resident_left_ = 0;
  bool stopping_ = false;
};

}  // namespace tovelin::platform
