// The task pool under bursts: fast tasks never wait behind slow ones while a worker can be
// started, and network tasks keep to their own bounded lane.
#include "platform/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using tovelin::platform::Lane;
using tovelin::platform::TaskPool;
using namespace std::chrono_literals;

// Holds the slow tasks until the test lets them go.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    open_cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    open_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_cv_;
  bool open_ = false;
};

// Counts finished tasks and lets the test wait for a number of them.
class Tally {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool reaches(int wanted, std::chrono::milliseconds within = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return count_ >= wanted; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(TaskPool, FastTasksOfABurstFinishWhileTheSlowOnesStillRun) {
  Gate gate;
  Tally warm, slow, fast;
  {
    TaskPool pool;
    // Warm the pool first, so the burst meets idle workers (fewer than the burst).
    for (int i = 0; i < 4; ++i) pool.spawn([&] { warm.add(); });
    ASSERT_TRUE(warm.reaches(4));

    for (int i = 0; i < 12; ++i) {
      pool.spawn([&] {
        gate.wait();
        slow.add();
      });
    }
    for (int i = 0; i < 12; ++i) pool.spawn([&] { fast.add(); });
    EXPECT_TRUE(fast.reaches(12)) << fast.count() << " of 12 fast tasks finished";
    EXPECT_EQ(slow.count(), 0);
    gate.open();
    EXPECT_TRUE(slow.reaches(12));
  }
}

TEST(TaskPool, NetworkTasksKeepToTheirLaneAndLocalOnesStillRun) {
  Gate silent_server;
  Tally network, local, started;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  {
    TaskPool pool;
    // Far more requests than workers, none of them answered.
    for (int i = 0; i < 200; ++i) {
      pool.spawn(
          [&] {
            started.add();
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            silent_server.wait();
            --running;
            network.add();
          },
          Lane::network);
    }
    for (int i = 0; i < 40; ++i) pool.spawn([&] { local.add(); });
    EXPECT_TRUE(local.reaches(40)) << local.count() << " of 40 local tasks finished";
    EXPECT_EQ(network.count(), 0);
    EXPECT_TRUE(started.reaches(16));
    EXPECT_EQ(started.count(), 16) << "network tasks running at once";

    // Once the server answers, the waiting requests all run, still within the bound.
    silent_server.open();
    EXPECT_TRUE(network.reaches(200, 10000ms)) << network.count();
    EXPECT_LE(most.load(), 16);
  }
}

TEST(TaskPool, TasksThatThrowDoNotStopTheirWorker) {
  Tally done;
  tovelin::platform::TaskPoolLimits one;
  one.resident_workers = 1;
  one.local_workers = 1;
  one.network_workers = 1;
  TaskPool pool(one);
  for (int i = 0; i < 3; ++i) {
    pool.spawn([] { throw 1; });
    pool.spawn([&] { done.add(); });
  }
  EXPECT_TRUE(done.reaches(3));
}

}  // namespace
