// The worker's work blocks and timers, in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "daemon/support/Worker.h"
#include "platform/base/VirtualClock.h"

namespace {

using namespace std::chrono_literals;

// Waits, at most a few seconds of real time, until the condition holds.
bool eventually(const std::function<bool()> &holds) {
  // Real time is measured here because the process clock is the virtual one, which stands still
  // unless a test advances it.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (holds()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return holds();
}

// The counters are atomic because the worker calls the timer while the test thread reads them.
// refs is the balance of upRef and decRef, so a reference released once too often shows as -1.
class CountingTimer : public TimeBlock {
 public:
  explicit CountingTimer(int seconds) : TimeBlock(seconds) {}
  void doTime() override { ++fired; }
  void upRef(bool) override { ++refs; }
  void decRef(bool) override { --refs; }
  int getReason() override { return 7; }
  std::atomic<int> fired{0};
  std::atomic<int> refs{0};
};

// done is set last, after the log entry and the follow-up, so a test that has seen it true can
// read this block's entry in the plain, unlocked vector. The log is held by reference and must
// outlive the block.
class RecordingWork : public WorkBlock {
 public:
  RecordingWork(std::vector<int> &log, int id, std::function<void()> then = {})
      : log_(log), id_(id), then_(std::move(then)) {}
  void doWork() override {
    log_.push_back(id_);
    if (then_) then_();
    done = true;
  }
  int getReason() override { return id_; }
  WORK_TYPE getType() override { return RESWORK_TYPE; }
  std::atomic<bool> done{false};

 private:
  std::vector<int> &log_;
  int id_;
  std::function<void()> then_;
};

// The clock is installed before a worker can be made, and the worker is destroyed before the clock
// is unset, so a worker does not run without the virtual clock.
class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() { dorv_base::setProcessClock(&clock); }
  ~WorkerTest() override {
    worker.reset();
    dorv_base::setProcessClock(nullptr);
  }
  void start() {
    worker = std::make_unique<Worker>();
    ASSERT_TRUE(eventually([&] { return worker->isRunning(); }));
  }
  // Waits until the worker began an idle wait after the last advance (its deadline is then
  // fixed), then moves virtual time on.
  void idleThenAdvance(std::chrono::seconds step) {
    // A count above seenWaits proves a new wait, not one an earlier call has used. Without this
    // the clock could move before the deadline is fixed; the deadline would then lie a full wait
    // beyond the advance and not be reached.
    ASSERT_TRUE(eventually([&] { return worker->idleWaits() > seenWaits; }));
    seenWaits = worker->idleWaits();
    clock.advance(step);
  }

  dorv_base::VirtualClock clock;
  std::unique_ptr<Worker> worker;
  unsigned long seenWaits = 0;
};

}  // namespace

TEST_F(WorkerTest, ATimerOfZeroSecondsFiresAtTheFirstIdleTimeOut) {
  start();
  CountingTimer timer(0);
  worker->startTimer(&timer, false);
  EXPECT_EQ(timer.refs, 1);
  // Not at once: only once the worker has been idle for its two seconds.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(timer.fired, 0);
  idleThenAdvance(2s);
  EXPECT_TRUE(eventually([&] { return timer.fired == 1; }));
  // A fired timer is off the list and keeps its reference for its owner.
  EXPECT_FALSE(worker->testTimer(&timer, false));
  EXPECT_EQ(timer.refs, 1);
}

// With two seconds per idle wait the worker times out after 2, 4 and 6 seconds; the timer is due
// at 5 and so fires at the third.
TEST_F(WorkerTest, ATimerWaitsForItsDueTime) {
  start();
  CountingTimer timer(5);
  worker->startTimer(&timer, false);
  idleThenAdvance(2s);
  idleThenAdvance(2s);
  EXPECT_EQ(timer.fired, 0);
  idleThenAdvance(2s);
  EXPECT_TRUE(eventually([&] { return timer.fired == 1; }));
}

// testTimer with true locks the timer it finds. The lock outlasts two idle time-outs, and after
// unLockTimer the timer fires at the next one without being started again.
TEST_F(WorkerTest, ALockedTimerDoesNotFireUntilUnlocked) {
  start();
  CountingTimer timer(0);
  worker->startTimer(&timer, false);
  EXPECT_TRUE(worker->testTimer(&timer, true));
  idleThenAdvance(2s);
  idleThenAdvance(2s);
  EXPECT_EQ(timer.fired, 0);
  worker->unLockTimer(&timer);
  idleThenAdvance(2s);
  EXPECT_TRUE(eventually([&] { return timer.fired == 1; }));
}

// Cancelling gives back the reference startTimer took, and only if the timer is on the list. A
// timer that was not started, or is cancelled twice, stays at 0 rather than going to -1.
TEST_F(WorkerTest, CancelReleasesAQueuedTimerOnly) {
  start();
  CountingTimer never(0);
  EXPECT_FALSE(worker->testTimer(&never, true));
  worker->cancelTimer(&never, false);
  EXPECT_EQ(never.refs, 0);

  CountingTimer queued(0);
  worker->startTimer(&queued, false);
  worker->cancelTimer(&queued, false);
  EXPECT_EQ(queued.refs, 0);
  worker->cancelTimer(&queued, false);
  EXPECT_EQ(queued.refs, 0);
  idleThenAdvance(2s);
  idleThenAdvance(2s);
  EXPECT_EQ(queued.fired, 0);
}

TEST_F(WorkerTest, WorkQueuedByAHandlerRunsInTheSamePassInOrder) {
  std::vector<int> log;
  RecordingWork third(log, 3);
  RecordingWork second(log, 2);
  RecordingWork first(log, 1, [&] {
    worker->scheduleWork(&second, false);
    worker->scheduleWork(&third, false);
  });
  start();
  worker->scheduleWork(&first, false);
  // Waiting for third is enough: it is queued last, so once it is done the log holds all three
  // numbers.
  EXPECT_TRUE(eventually([&] { return third.done.load(); }));
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

// Five seconds pass in all, more than the idle time of two, but just one between a block and the
// next. The timer of zero seconds therefore stays unfired until the worker is left idle.
TEST_F(WorkerTest, WorkArrivingKeepsDueTimersWaiting) {
  start();
  CountingTimer timer(0);
  worker->startTimer(&timer, false);
  std::vector<int> log;
  std::vector<std::unique_ptr<RecordingWork>> blocks;
  // Each block arrives before the worker could time out; time moves on meanwhile.
  for (int i = 0; i < 5; ++i) {
    blocks.push_back(std::make_unique<RecordingWork>(log, i));
    clock.advance(1s);
    worker->scheduleWork(blocks.back().get(), false);
    ASSERT_TRUE(eventually([&] { return blocks.back()->done.load(); }));
  }
  EXPECT_EQ(timer.fired, 0);
  idleThenAdvance(2s);
  EXPECT_TRUE(eventually([&] { return timer.fired == 1; }));
}
