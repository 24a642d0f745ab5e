#include "platform/task_pool.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace tovelin::platform {

// A worker's parking place: the task it is handed while it waits.
struct TaskPool::Worker {
  bool resident = false;
  bool handed = false;
  std::condition_variable wake;
  std::function<void()> task;
  Lane lane = Lane::local;
};

TaskPool::TaskPool(TaskPoolLimits limits) : limits_(limits) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    queues_[lane].limit = std::max<std::size_t>(limits_.lane_workers[lane], 1);
  }
  resident_left_ = limits_.resident_workers;
}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (Worker* worker : idle_) worker->wake.notify_one();
  drained_.wait(lock, [this] { return workers_ == 0; });
}

Result<void> TaskPool::spawn(std::function<void()> task, Lane lane) {
  std::unique_lock lock(mutex_);
  Queue& lane_queue = queue(lane);
  // Each lane's bound is below the pool's size, so a lane with room always finds a worker.
  if (lane_queue.running >= lane_queue.limit) {
    lane_queue.waiting.push_back(std::move(task));
    return ok();
  }
  if (!idle_.empty()) {
    ++lane_queue.running;
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->task = std::move(task);
    worker->lane = lane;
    worker->handed = true;
    worker->wake.notify_one();
    return ok();
  }
  return start_worker(task, lane);
}

Result<void> TaskPool::start_worker(std::function<void()>& first, Lane lane) {
  // The worker exists before its thread, so a thread that cannot be made leaves nothing
  // counted and nothing half-started.
  auto worker = std::make_unique<Worker>();
  worker->resident = resident_left_ > 0;
  worker->task = std::move(first);
  worker->lane = lane;
  try {
    std::thread([this, self = worker.get()] {
      std::unique_ptr<Worker> owned(self);
      worker_loop(*owned);
    }).detach();
  } catch (const std::exception& error) {
    return make_error(std::string("no worker thread could be started: ") + error.what());
  }
  (void)worker.release();  // the thread owns it now
  if (resident_left_ > 0) --resident_left_;
  ++queue(lane).running;
  ++workers_;
  return ok();
}

bool TaskPool::take_waiting(std::function<void()>& task, Lane& lane) {
  for (std::size_t index = 0; index < kLanes; ++index) {
    Queue& lane_queue = queues_[index];
    if (lane_queue.waiting.empty() || lane_queue.running >= lane_queue.limit) continue;
    task = std::move(lane_queue.waiting.front());
    lane_queue.waiting.pop_front();
    ++lane_queue.running;
    lane = static_cast<Lane>(index);
    return true;
  }
  return false;
}

void TaskPool::worker_loop(Worker& self) {
  // The counts below change under the lock spawn holds while it counts this worker.
  std::function<void()> task = std::move(self.task);
  Lane lane = self.lane;
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    try {
      task();
    } catch (...) {
      // A task must never take its worker down; bodies report failures as values.
    }
    task = nullptr;
    lock.lock();
    --queue(lane).running;
    if (take_waiting(task, lane)) {
      lock.unlock();
      continue;
    }
    if (stopping_) break;
    self.handed = false;
    idle_.push_back(&self);
    const auto handed = [&] { return self.handed || stopping_; };
    if (self.resident) {
      self.wake.wait(lock, handed);
    } else {
      self.wake.wait_for(lock, limits_.idle_exit, handed);
    }
    if (!self.handed) {
      std::erase(idle_, &self);
      break;
    }
    task = std::move(self.task);
    lane = self.lane;
    lock.unlock();
  }
  --workers_;
  if (self.resident) ++resident_left_;
  drained_.notify_all();
}

}  // namespace tovelin::platform
