#include "platform/task_pool.hpp"

#include <algorithm>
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
  queue(Lane::local).limit = std::max<std::size_t>(limits_.local_workers, 1);
  queue(Lane::network).limit = std::max<std::size_t>(limits_.network_workers, 1);
  resident_left_ = limits_.resident_workers;
}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (Worker* worker : idle_) worker->wake.notify_one();
  drained_.wait(lock, [this] { return workers_ == 0; });
}

void TaskPool::spawn(std::function<void()> task, Lane lane) {
  std::unique_lock lock(mutex_);
  Queue& lane_queue = queue(lane);
  // Each lane's bound is below the pool's size, so a lane with room always finds a worker.
  if (lane_queue.running >= lane_queue.limit) {
    lane_queue.waiting.push_back(std::move(task));
    return;
  }
  ++lane_queue.running;
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->task = std::move(task);
    worker->lane = lane;
    worker->handed = true;
    worker->wake.notify_one();
    return;
  }
  start_worker(std::move(task), lane);
}

void TaskPool::start_worker(std::function<void()> first, Lane lane) {
  const bool resident = resident_left_ > 0;
  if (resident) --resident_left_;
  ++workers_;
  std::thread([this, resident, first = std::move(first), lane]() mutable {
    Worker self;
    self.resident = resident;
    worker_loop(self, std::move(first), lane);
  }).detach();
}

bool TaskPool::take_waiting(std::function<void()>& task, Lane& lane) {
  for (Lane candidate : {Lane::local, Lane::network}) {
    Queue& lane_queue = queue(candidate);
    if (lane_queue.waiting.empty() || lane_queue.running >= lane_queue.limit) continue;
    task = std::move(lane_queue.waiting.front());
    lane_queue.waiting.pop_front();
    ++lane_queue.running;
    lane = candidate;
    return true;
  }
  return false;
}

void TaskPool::worker_loop(Worker& self, std::function<void()> task, Lane lane) {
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
