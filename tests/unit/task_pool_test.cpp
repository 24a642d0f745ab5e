// The task pool under bursts: fast tasks never wait behind slow ones while a worker can be
// started, each outside service keeps to its own bounded lane, and a worker that cannot be
// made refuses its one task and leaves the counts as they were.
#include "platform/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "support/no_new_threads.hpp"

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
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool.spawn([&] { warm.add(); }).ok());
    ASSERT_TRUE(warm.reaches(4));

    for (int i = 0; i < 12; ++i) {
      EXPECT_TRUE(pool.spawn([&] {
                        gate.wait();
                        slow.add();
                      })
                      .ok());
    }
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(pool.spawn([&] { fast.add(); }).ok());
    EXPECT_TRUE(fast.reaches(12)) << fast.count() << " of 12 fast tasks finished";
    EXPECT_EQ(slow.count(), 0);
    gate.open();
    EXPECT_TRUE(slow.reaches(12));
  }
}

TEST(TaskPool, AServiceThatNeverAnswersHoldsOnlyItsOwnLane) {
  Gate silent_server;
  Tally kanban, local, notion, updates, started;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  {
    TaskPool pool;
    // Far more feed requests than the lane's workers, none of them answered.
    for (int i = 0; i < 200; ++i) {
      EXPECT_TRUE(pool.spawn(
                          [&] {
                            started.add();
                            const int now = ++running;
                            int seen = most.load();
                            while (now > seen && !most.compare_exchange_weak(seen, now)) {
                            }
                            silent_server.wait();
                            --running;
                            kanban.add();
                          },
                          Lane::kanban)
                      .ok());
    }
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(pool.spawn([&] { local.add(); }).ok());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(pool.spawn([&] { notion.add(); }, Lane::notion).ok());
    EXPECT_TRUE(pool.spawn([&] { updates.add(); }, Lane::updates).ok());
    EXPECT_TRUE(local.reaches(40)) << local.count() << " of 40 local tasks finished";
    EXPECT_TRUE(notion.reaches(20)) << notion.count() << " of 20 Notion requests finished";
    EXPECT_TRUE(updates.reaches(1));
    EXPECT_EQ(kanban.count(), 0);
    EXPECT_TRUE(started.reaches(4));
    EXPECT_EQ(started.count(), 4) << "feed requests running at once";

    // Once the server answers, the waiting requests all run, still within the bound.
    silent_server.open();
    EXPECT_TRUE(kanban.reaches(200, 10000ms)) << kanban.count();
    EXPECT_LE(most.load(), 4);
  }
}

// The child process of a death test: no other thread lives there to take the pool's work.
// Run in the child process of a death test, where no other thread lives. Exits 0 when all
// holds, else with the number of the check that failed.
void refuse_while_no_thread_can_be_made() {
  tovelin::platform::TaskPoolLimits two;
  two.resident_workers = 0;
  two.lane_workers = {2, 2, 2, 2, 2, 2};
  Gate gate;
  Tally started, done;
  std::atomic<bool> ran{false};
  {
    TaskPool pool(two);
    tovelin::testing::NoNewThreads no_threads;
    if (!no_threads.active()) std::_Exit(2);
    for (int i = 0; i < 3; ++i) {
      auto refused = pool.spawn([&] { ran = true; });
      if (refused.ok()) std::_Exit(3);
      if (refused.error().find("no worker thread could be started") == std::string::npos) {
        std::fprintf(stderr, "%s\n", refused.error().c_str());
        std::_Exit(4);
      }
    }
    no_threads.lift();
    // The refusals took no room: both places of the lane are free, and its bound still holds.
    for (int i = 0; i < 3; ++i) {
      const auto task = [&] {
        started.add();
        gate.wait();
        done.add();
      };
      if (!pool.spawn(task).ok()) std::_Exit(5);
    }
    if (!started.reaches(2) || started.count() != 2) std::_Exit(6);
    gate.open();
    if (!done.reaches(3)) std::_Exit(7);
  }  // the pool waits here for every worker it counted
  std::_Exit(ran ? 8 : 0);
}

TEST(TaskPoolDeathTest, AWorkerThatCannotBeMadeRefusesItsTaskAndCountsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refuse_while_no_thread_can_be_made(), ::testing::ExitedWithCode(0), "");
}

TEST(TaskPool, TasksThatThrowDoNotStopTheirWorker) {
  Tally done;
  tovelin::platform::TaskPoolLimits one;
  one.resident_workers = 1;
  one.lane_workers = {1, 1, 1, 1, 1, 1};
  TaskPool pool(one);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(pool.spawn([] { throw 1; }).ok());
    EXPECT_TRUE(pool.spawn([&] { done.add(); }).ok());
  }
  EXPECT_TRUE(done.reaches(3));
}

}  // namespace
