// Worker threads for the commands that may block (X11 round trips, HTTP). A task never waits
// behind a running one while the pool may still start a worker: it is handed to an idle
// worker, or to a new one. Network tasks run in their own lane with a bound of their own, so
// requests to a server that never answers cannot take every worker from the local commands.
// Workers beyond the resident ones leave after idling.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace tovelin::platform {

enum class Lane { local, network };

struct TaskPoolLimits {
  std::size_t resident_workers = 4;
  std::size_t local_workers = 48;    // at most this many local tasks run at once
  std::size_t network_workers = 16;  // at most this many network tasks run at once
  std::chrono::milliseconds idle_exit{30000};
};

class TaskPool {
 public:
  explicit TaskPool(TaskPoolLimits limits = {});
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task, Lane lane = Lane::local);

 private:
  struct Worker;
  struct Queue {
    std::deque<std::function<void()>> waiting;
    std::size_t running = 0;
    std::size_t limit = 1;
  };

  void start_worker(std::function<void()> first, Lane lane);
  void worker_loop(Worker& self, std::function<void()> task, Lane lane);
  bool take_waiting(std::function<void()>& task, Lane& lane);
  Queue& queue(Lane lane) { return queues_[static_cast<std::size_t>(lane)]; }

  std::mutex mutex_;
  std::condition_variable drained_;
  std::array<Queue, 2> queues_;
  std::vector<Worker*> idle_;  // parked workers, each waiting on its own hand-over
  TaskPoolLimits limits_;
  std::size_t workers_ = 0;
  std::size_t resident_left_ = 0;
  bool stopping_ = false;
};

}  // namespace tovelin::platform
