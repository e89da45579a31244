// The daemon's locking primitives and per-thread values.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "daemon/support/TSD.h"
#include "daemon/support/Zel_Mutex.h"
#include "daemon/support/Zel_SharedSynchronize.h"
#include "daemon/support/Zel_Synchronize.h"

TEST(ZelMutex, OwnerStaysAfterUnlockButHeldFlagClears) {
  Zel_Mutex mutex;
  EXPECT_EQ(mutex.getThreadId(), pthread_t{});
  pthread_t me = mutex.lock();
  EXPECT_TRUE(pthread_equal(me, pthread_self()));
  EXPECT_TRUE(mutex.heldByMe());
  EXPECT_EQ(mutex.unlock(), 0);
  EXPECT_TRUE(pthread_equal(mutex.getThreadId(), pthread_self()));
  EXPECT_FALSE(mutex.heldByMe());
}

TEST(ZelMutex, TrylockOnAMutexHeldElsewhereIsBusyAndKeepsTheOwner) {
  Zel_Mutex mutex;
  // A second lock guards stage, so the threads can take turns while mutex itself stays held.
  Zel_Synchronize step;
  int stage = 0;  // 1: the other thread holds the mutex; 2: this thread has tried
  pthread_t holder{};
  std::thread other([&] {
    holder = mutex.lock();
    step.lock();
    stage = 1;
    step.broadcast();
    while (stage != 2) step.wait();
    step.unlock();
    mutex.unlock();
  });
  step.lock();
  while (stage != 1) step.wait();
  EXPECT_EQ(mutex.trylock(), EBUSY);
  // holder was written before stage became 1 under step, so it can be read here without a race.
  EXPECT_TRUE(pthread_equal(mutex.getThreadId(), holder));
  EXPECT_FALSE(mutex.heldByMe());
  // Lets the other thread leave its loop and unlock; without this the join would not return.
  stage = 2;
  step.broadcast();
  step.unlock();
  other.join();
}

TEST(ZelMutex, DestroyingAnUnlockedErrorCheckMutexDoesNotUnlockIt) {
  // The owner id stays after unlock; the destructor must not unlock again (an
  // error-checking mutex refuses that, and the thread sanitizer reports it).
  auto *mutex = new Zel_Mutex(Zel_Mutex::errorcheck);
  mutex->lock();
  EXPECT_EQ(mutex->unlock(), 0);
  EXPECT_FALSE(mutex->heldByMe());
  EXPECT_TRUE(pthread_equal(mutex->getThreadId(), pthread_self()));
  // The owner id still matches this thread, but the cleared held flag keeps the destructor's loop
  // from running.
  delete mutex;
}

// Its holder takes a recursive mutex again; clang's analysis knows no recursive locks.
void lockAgain(Zel_Mutex &mutex) NO_THREAD_SAFETY_ANALYSIS { mutex.lock(); }

TEST(ZelMutex, DestroyingAHeldRecursiveMutexReleasesEveryLevel) {
  auto *mutex = new Zel_Mutex(Zel_Mutex::recursive);
  mutex->lock();
  lockAgain(*mutex);
  EXPECT_TRUE(mutex->heldByMe());
  // The depth falls from 2 to 1, so the mutex is still held and the destructor has one level left
  // to release.
  mutex->unlock();
  EXPECT_TRUE(mutex->heldByMe());
  delete mutex;  // pthread_mutex_destroy of a locked mutex would be refused
}

TEST(ZelSynchronize, TimedwaitWithAPastDeadlineTimesOut) {
  Zel_Synchronize sync;
  timespec past = Zel_Synchronize::monotonicNow();
  // Taken from the same clock that timedwait compares with, so five seconds back is past on a real
  // or a virtual clock.
  past.tv_sec -= 5;
  sync.lock();
  EXPECT_EQ(sync.timedwait(&past), ETIMEDOUT);
  // A time-out, like a signal, returns with the mutex held and the owner recorded.
  EXPECT_TRUE(sync.heldByMe());
  sync.unlock();
}

TEST(ZelSynchronize, SignalWakesAWaiterThatHoldsTheLockAgain) {
  Zel_Synchronize sync;
  bool ready = false;
  // Either thread may lock first. If ready is already true the waiter skips the wait; if not, its
  // wait gives up sync so that the main thread can set ready.
  std::thread waiter([&] {
    sync.lock();
    while (!ready) sync.wait();
    // The main thread was the last owner, so this holds only because the wait recorded the waiter
    // again.
    EXPECT_TRUE(sync.heldByMe());
    sync.unlock();
  });
  sync.lock();
  ready = true;
  sync.signal();
  sync.unlock();
  waiter.join();
}

TEST(ZelSharedSynchronize, WaitsWithTheCallersMutex) {
  Zel_Mutex shared;
  Zel_SharedSynchronize condition;
  bool ready = false;
  std::thread waiter([&] {
    shared.lock();
    while (!ready) condition.wait(shared);
    EXPECT_TRUE(shared.heldByMe());
    shared.unlock();
  });
  shared.lock();
  ready = true;
  // Sent with shared held, so it cannot fall between the waiter's test of ready and its sleep.
  condition.broadcast();
  shared.unlock();
  waiter.join();
}

TEST(TSD, EachThreadHasItsOwnValue) {
  TSD_Bool flag;
  TSD_List list;
  EXPECT_FALSE(static_cast<bool>(flag));
  flag = true;
  list->push_back(&flag);
  EXPECT_TRUE(static_cast<bool>(flag));
  EXPECT_EQ(static_cast<unsigned>(flag), 1u);
  std::thread other([&] {
    // The main thread has set its flag to true, yet this thread's first use makes a new value,
    // which starts as false.
    EXPECT_FALSE(static_cast<bool>(flag));
    EXPECT_EQ(static_cast<unsigned>(flag), 0u);
    EXPECT_TRUE(list->empty());
    list->push_back(nullptr);
    list->push_back(nullptr);
  });
  // The thread uses flag and list by reference, so it must end before they go out of scope.
  other.join();
  // The two entries pushed by the other thread went to its own list; this one keeps its single
  // entry.
  EXPECT_EQ(list->size(), 1u);
}
