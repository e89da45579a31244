// The scheduler on a virtual clock: operations run in time order when the clock reaches
// them, a removed operation never runs, and a running one can be waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/VirtualClock.h"
#include "platform/rmf/RMScheduler.h"

namespace {

using dorv_rmf2v::RMGetFutureTime;
using dorv_rmf2v::RMScheduler;

// Runs a real scheduler thread against a virtual clock, so the tests decide when time passes. The
// clock is installed as the process clock before the scheduler is created, and the scheduler is
// destroyed before the clock is taken away. Operations receive a plain pointer to state on the
// test's stack and report back through a mutex and condition variable. Those waits use real time,
// so a scheduler that fails to run something makes the test fail instead of hang.
class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() {
    dorv_base::setProcessClock(&clock_);
    scheduler_ = std::make_unique<RMScheduler>();
  }
  ~SchedulerTest() override {
    scheduler_.reset();
    dorv_base::setProcessClock(nullptr);
  }
  // Advances once the scheduler thread waits on the clock.
  void advance(std::chrono::seconds step) {
    ASSERT_TRUE(clock_.waitForWaiters(1, std::chrono::seconds(10)));
    clock_.advance(step);
  }
  dorv_base::VirtualClock clock_;
  std::unique_ptr<RMScheduler> scheduler_;
};

// Written by the scheduler thread and awaited by the test. waitFor() gives false if fewer than n
// entries arrive within ten seconds.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> ran;
  void add(int v) {
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(v);
    changed.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ran.size() >= n; });
  }
};

// What an operation gets as its argument. The scheduler has only the pointer, so the object must
// live until the operation has run or been removed.
struct Tagged {
  Log *log;
  int tag;
};
void record(void *argument) {
  auto *t = static_cast<Tagged *>(argument);
  t->log->add(t->tag);
}

TEST_F(SchedulerTest, RunsInTimeOrderAndNeverRunsARemovedOperation) {
  Log log;
  Tagged late{&log, 3}, early{&log, 1}, removed{&log, 2};
  // Added before the earlier operation, so running in order of insertion would give the wrong
  // result.
  scheduler_->addOperation("Late", record, &late, RMGetFutureTime(30, 0));
  scheduler_->addOperation("Early", record, &early, RMGetFutureTime(10, 0));
  RMScheduler::OperationId cancelled = scheduler_->addOperation("Removed", record, &removed, RMGetFutureTime(20, 0));
  // At 15 seconds only the operation due at 10 may run; those due at 20 and 30 stay pending.
  advance(std::chrono::seconds(15));
  ASSERT_TRUE(log.waitFor(1));
  EXPECT_TRUE(scheduler_->removeOperation(cancelled));
  // The id is no longer pending, so a second removal reports false.
  EXPECT_FALSE(scheduler_->removeOperation(cancelled));
  // The clock is now at 35, past both remaining times, so the removed operation would have run if
  // it were still queued.
  advance(std::chrono::seconds(20));
  ASSERT_TRUE(log.waitFor(2));
  scheduler_.reset();  // nothing else is left to run
  EXPECT_EQ(log.ran, (std::vector<int>{1, 3}));
}

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool open = false;
  // Atomic because the waiting thread reads it without taking the mutex.
  std::atomic<bool> finished{false};
};
void blockUntilOpen(void *argument) {
  auto *g = static_cast<Gate *>(argument);
  std::unique_lock<std::mutex> lock(g->mutex);
  g->started = true;
  g->changed.notify_all();
  g->changed.wait(lock, [&] { return g->open; });
  g->finished = true;
}

TEST_F(SchedulerTest, ARunningOperationCanBeWaitedForAndNotRemoved) {
  Gate gate;
  // Due immediately, so the clock need not be advanced.
  RMScheduler::OperationId id = scheduler_->addOperation("Block", blockUntilOpen, &gate, RMGetFutureTime(0, 0));
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    // Without this wait the removal below could come before the operation starts, and would then
    // succeed.
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.started; }));
  }
  EXPECT_FALSE(scheduler_->removeOperation(id));
  std::atomic<bool> finishedWhenWaitReturned{false};
  // Waiting needs its own thread: the operation ends only after this one opens the gate.
  std::thread waiter([&] {
    scheduler_->waitOperation(id);
    finishedWhenWaitReturned = gate.finished.load();
  });
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  }
  waiter.join();
  EXPECT_TRUE(finishedWhenWaitReturned.load());
}

}  // namespace
