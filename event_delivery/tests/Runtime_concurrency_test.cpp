// The portability runtime: recursive locks, the flag condition's checks, the deadline carry,
// sleeps and threads, in virtual time where time matters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Runtime.h"
#include "platform/base/VirtualClock.h"

namespace {

using namespace std::chrono;

class VirtualTime : public ::testing::Test {
 protected:
  void SetUp() override { dorv_base::setProcessClock(&clock_); }
  void TearDown() override {
    dorv_base::setProcessClock(nullptr);
    YRN_threads_enable(0);
  }
  dorv_base::VirtualClock clock_{dorv_base::Clock::TimePoint(seconds(1798761600) + microseconds(400000))};
};

TEST(Runtime, LockIsRecursive) {
  Lock *lock = createLock("test");
  ASSERT_EQ(takeLock(lock), 0);
  ASSERT_EQ(takeLock(lock), 0);
  std::atomic<int> other{-1};
  std::thread([&] { other = tryLock(lock); }).join();
  EXPECT_NE(other.load(), 0);
  EXPECT_EQ(releaseLock(lock), 0);
  EXPECT_EQ(releaseLock(lock), 0);
  std::thread([&] {
    other = tryLock(lock);
    if (other == 0) releaseLock(lock);
  }).join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(takeLock(nullptr), -1);
  destroyLock(lock);
}

TEST_F(VirtualTime, DeadlineCarriesWholeSeconds) {
  struct Case {
    long seconds, microseconds;
    long expectedSeconds, expectedNanoseconds;
  } cases[] = {
      {0, 100000, 1798761600, 500000000},  // sum below a million
      {0, 600000, 1798761601, 0},          // exactly a million: the next second
      {1, 700000, 1798761602, 100000000},  // above: the excess carries on
      {0, 2600000, 1798761603, 0},         // several seconds in the microseconds
  };
  for (const Case &c : cases) {
    struct timespec deadline;
    makeAbsoluteFromRelative(c.seconds, c.microseconds, &deadline);
    EXPECT_EQ(deadline.tv_sec, c.expectedSeconds) << c.microseconds;
    EXPECT_EQ(deadline.tv_nsec, c.expectedNanoseconds) << c.microseconds;
  }
}

// The flag condition pauses on the real clock here: a virtual clock cannot tell a test when
// a waiter that it woke has gone back to sleep. Timed waits never end early, so ten pauses of
// 100 ms take at least a second.
TEST(Runtime, ConditionExTimesOutAfterItsChecks) {
  ConditionEx *condition = createConditionEx();
  EXPECT_EQ(waitConditionEx(condition, 0), -1);  // one check, no pause
  auto start = steady_clock::now();
  EXPECT_EQ(waitConditionEx(condition, 1), -1);
  EXPECT_GE(steady_clock::now() - start, milliseconds(1000));
  EXPECT_EQ(signalConditionEx(condition), 1);
  EXPECT_EQ(waitConditionEx(condition, 1), 0);  // a signal is seen at the first check
  EXPECT_EQ(destroyConditionEx(condition), 1);
}

TEST_F(VirtualTime, EdSleepSleepsOnlyOnceThreadsAreEnabled) {
  EXPECT_EQ(ed_sleep(2, 500), 0);  // returns at once: nobody waits on the clock
  YRN_threads_enable(1);
  std::atomic<bool> done{false};
  std::thread sleeper([&] {
    ed_sleep(2, 500);
    done = true;
  });
  ASSERT_TRUE(clock_.waitForWaiters(1, milliseconds(5000)));
  clock_.advance(milliseconds(2499));
  ASSERT_TRUE(clock_.waitForWaiters(1, milliseconds(5000)));
  EXPECT_FALSE(done.load());
  clock_.advance(milliseconds(1));
  sleeper.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(ed_sleep(0, 0), 0);  // only yields
}

TEST_F(VirtualTime, TimedWaitEndsBySignalOrTime) {
  Condition *condition = createCondition();
  signalCondition(condition);
  EXPECT_EQ(waitCondition(condition, 5, 0), 0);
  std::atomic<int> rc{-2};
  std::thread waiter([&] { rc = waitCondition(condition, 1, 0); });
  ASSERT_TRUE(clock_.waitForWaiters(1, milliseconds(5000)));
  clock_.advance(seconds(1));
  waiter.join();
  EXPECT_EQ(rc.load(), ETIMEDOUT);
  destroyCondition(condition);
}

TEST(Runtime, ThreadsRunDetachedAndAreCounted) {
  static std::atomic<bool> release{false};
  static std::atomic<int> ran{0};
  auto body = [](void *) -> void * {
    while (!release) std::this_thread::yield();
    ++ran;
    return nullptr;
  };
  int before = getThreadCount();
  ASSERT_EQ(runThread(body, nullptr), 0);
  ASSERT_EQ(runThread(body, nullptr), 0);
  EXPECT_EQ(getThreadCount(), before + 2);
  release = true;
  auto deadline = steady_clock::now() + seconds(10);
  while (getThreadCount() != before && steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(getThreadCount(), before);
  EXPECT_EQ(ran.load(), 2);
}

TEST(Runtime, LeakListIsDumpedInItsFormat) {
  Lock *memory = createLock("memory");
  initMemoryHandler(memory);
  void *kept = dbgMalloc("here.cpp", 42, 100);
  void *freed = dbgMalloc("here.cpp", 43, 7);
  dbgFree("here.cpp", 44, freed);
  char path[] = "/tmp/ed_leaks_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  _dump_mem_list(path);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("all.time mem. ptr  bytes line  file\n", 0), 0u) << text;
  EXPECT_NE(text.find("    100 00042 here.cpp\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("00043"), std::string::npos);
  EXPECT_NE(text.find("\n100 bytes leaked\n\n"), std::string::npos);
  dbgFree("here.cpp", 45, kept);
  freeMemoryHandler();
  destroyLock(memory);
  std::remove(path);
}

TEST(Runtime, ZeroSizesAllocateNothing) {
  EXPECT_EQ(doMalloc(0), nullptr);
  EXPECT_EQ(doCalloc(0, 4), nullptr);
  EXPECT_EQ(doRealloc(nullptr, 8), nullptr);
}

}  // namespace
