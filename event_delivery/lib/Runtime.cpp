/*
 * Gives the client its threads, locks, conditions, sleeps and timers on top of pthreads and the
 * C++ library. The timed pauses meet in waitCondition, which turns a relative time into a time of
 * day and then into a monotonic deadline, reading processClock both times. Two process-wide
 * atomics are shared: the count of running threads and the flag that lets ed_sleep and ed_sleep22
 * pause at all. Locks and conditions from a create function go back through the matching destroy
 * function, and a timer must be set before it can be waited on.
 */
#include "event_delivery/lib/Runtime.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "event_delivery/lib/Memory.h"
#include "platform/base/ClockCondition.h"

using dorv_base::processClock;
using event_delivery::ed_new;

// The mutex is recursive: a thread that holds the lock may take it again, and must release it once
// for each time it took it.
struct Lock {
  std::recursive_mutex mutex;
  char *name;
};

// The flag remembers a signal until one waiter consumes it, so a signal sent before the wait is
// not lost. Several signals before a wait count as one.
struct Condition {
  std::mutex mutex;
  dorv_base::ClockCondition changed;
  bool signalled = false;
};

// A condition that is polled: the signaller only sets the flag under the lock, and the waiter
// looks at it in turns.
struct ConditionEx {
  unsigned signature;
  Lock *lock;
  int signalled;
};

namespace {

constexpr unsigned CONDITION_EX_SIGNATURE = 0x43584556;  // marks a live ConditionEx
// Written by ed_timer_set and cleared by ed_timer_destroy; waiting on or destroying a timer
// without it gives -1.
constexpr int ED_TIMER_MARK = 0x54494d52;

std::atomic<int> gThreadCount{0};
std::atomic<int> gThreadsEnabled{0};

// pthread_create passes a single pointer, so function and argument travel in one heap record,
// which the new thread frees.
struct StartRecord {
  void *(*function)(void *);
  void *argument;
};

// Copies the record to its own stack and frees it before the call, so a long-running function does
// not keep it allocated. The count drops only after the function has returned.
void *startThread(void *record) {
  StartRecord start = *static_cast<StartRecord *>(record);
  doFree(record);
  void *result = start.function(start.argument);
  gThreadCount.fetch_sub(1);
  return result;
}

// The monotonic deadline of an absolute time of day.
dorv_base::Clock::MonotonicPoint monotonicDeadline(const struct timespec &deadline) {
  // Carries over the distance, not the time itself: a deadline 3 s ahead of the clock's time of
  // day becomes monotonic() plus 3 s, and a past one becomes a point before monotonic().
  dorv_base::Clock &clock = processClock();
  auto wall = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(deadline.tv_sec) + std::chrono::nanoseconds(deadline.tv_nsec)));
  return clock.monotonic() + std::chrono::duration_cast<dorv_base::Clock::MonotonicPoint::duration>(wall - clock.now());
}

}  // namespace

extern "C" {

void YRN_threads_enable(int enabled) { gThreadsEnabled.store(enabled ? 1 : 0); }

int YRN_threads_enabled(void) { return gThreadsEnabled.load(); }

int threadInit(void) {
  // Thread libraries before C library 2.3 needed an explicit initialisation; every library
  // this program builds with is later, so there is nothing to do.
  return 0;
}

int runtimeThreadInit(void) { return 0; }

int runAsThread(void) { return 0; }

// Failure to prepare the attributes or the record ends the process; only a failed pthread_create
// is reported with -1. The thread is detached, so nobody can join it.
int runThread(void *(*function)(void *), void *argument) {
  threadInit();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0)
    exit(1);
  auto *record = static_cast<StartRecord *>(malloc(sizeof(StartRecord)));
  if (!record) exit(1);
  record->function = function;
  record->argument = argument;
  // Counted before the creation, because the new thread may finish and lower the count before
  // pthread_create has returned here.
  gThreadCount.fetch_add(1);
  pthread_t thread;
  int rc;
  // A temporary lack of resources passes; wait a little between the tries.
  while ((rc = pthread_create(&thread, &attributes, startThread, record)) == EAGAIN)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pthread_attr_destroy(&attributes);
  // startThread never ran, so the count and the record it would have cleaned up are undone here.
  if (rc != 0) {
    gThreadCount.fetch_sub(1);
    free(record);
    return -1;
  }
  return 0;
}

int getThreadCount(void) { return gThreadCount.load(); }

unsigned long getThreadID(void) { return static_cast<unsigned long>(pthread_self()); }

Lock *createLock(const char *name) {
  Lock *lock = ed_new<Lock>();
  lock->name = doStrdup(name ? name : "");
  return lock;
}

int takeLock(Lock *lock) {
  if (!lock) return -1;
  lock->mutex.lock();
  return 0;
}

int releaseLock(Lock *lock) {
  if (!lock) return -1;
  lock->mutex.unlock();
  return 0;
}

int takeLockEx(Lock *lock, int) { return takeLock(lock); }

int releaseLockEx(Lock *lock, int) { return releaseLock(lock); }

// Gives EBUSY when another thread holds the lock. The holder itself succeeds and then owes one
// more release.
int tryLock(Lock *lock) {
  if (!lock) return -1;
  return lock->mutex.try_lock() ? 0 : EBUSY;
}

// No thread may hold or wait for the lock at this point, since destroying a mutex in use is
// undefined.
int destroyLock(Lock *lock) {
  if (!lock) return -1;
  doFree(lock->name);
  delete lock;
  return 0;
}

Condition *createCondition(void) { return ed_new<Condition>(); }

// Testing the flag guards against wake-ups without a signal. It is cleared while the mutex is
// held, so of several woken waiters one goes on and the others wait again.
int waitOnCondition(Condition *condition) {
  if (!condition) return -1;
  std::unique_lock<std::mutex> hold(condition->mutex);
  condition->changed.wait(hold, [&] { return condition->signalled; });
  condition->signalled = false;
  return 0;
}

int waitCondition(Condition *condition, long seconds, long microseconds) {
  if (!condition) return -1;
  struct timespec deadline;
  makeAbsoluteFromRelative(seconds, microseconds, &deadline);
  std::unique_lock<std::mutex> hold(condition->mutex);
  if (!condition->changed.waitUntil(hold, monotonicDeadline(deadline), [&] { return condition->signalled; }))
    return ETIMEDOUT;
  condition->signalled = false;
  return 0;
}

// The waiters are woken under the condition's mutex: a waiter can only return once the
// signal is done with the condition, so that it may destroy it at once.
int signalCondition(Condition *condition) {
  if (!condition) return -1;
  std::lock_guard<std::mutex> hold(condition->mutex);
  condition->signalled = true;
  condition->changed.notifyAll();
  return 0;
}

int destroyCondition(Condition *condition) {
  if (!condition) return -1;
  delete condition;
  return 0;
}

// The zeroed record starts unsignalled. The signature is what the other ConditionEx functions test
// before they use it.
ConditionEx *createConditionEx(void) {
  auto *condition = static_cast<ConditionEx *>(doCalloc(1, sizeof(ConditionEx)));
  condition->signature = CONDITION_EX_SIGNATURE;
  condition->lock = createLock("condition");
  return condition;
}

// Gives 1 on success and 0 for a null or unmarked record, the reverse of the 0 for success used by
// signalCondition.
int signalConditionEx(ConditionEx *condition) {
  if (!condition || condition->signature != CONDITION_EX_SIGNATURE) return 0;
  takeLock(condition->lock);
  condition->signalled = 1;
  releaseLock(condition->lock);
  return 1;
}

int waitConditionEx(ConditionEx *condition, int seconds) {
  // One check more than there are pauses: 2 seconds give 21 checks with 20 pauses of 100 ms
  // between them. With 0 seconds there is one check and no pause; a negative value gives no check
  // and -1.
  const long checks = 10L * seconds + 1;
  for (long check = 0; check < checks; ++check) {
    if (!condition || condition->signature != CONDITION_EX_SIGNATURE) return -1;
    takeLock(condition->lock);
    int signalled = condition->signalled;
    // Read and cleared under one hold of the lock; a signal arriving in between would otherwise be
    // wiped out unseen.
    condition->signalled = 0;
    releaseLock(condition->lock);
    if (signalled) return 0;
    if (check + 1 < checks) doSleepMs(100000);
  }
  return -1;
}

int destroyConditionEx(ConditionEx *condition) {
  if (!condition || condition->signature != CONDITION_EX_SIGNATURE) return 1;
  condition->signature = 0;
  destroyLock(condition->lock);
  doFree(condition);
  return 1;
}

// The argument is in microseconds. Nobody else can reach the local condition, so the wait ends by
// running out of time, and ETIMEDOUT is turned into the 0 of a completed sleep.
int doSleepMs(long microseconds) {
  Condition pause;
  int rc = waitCondition(&pause, 0, microseconds);
  return rc == ETIMEDOUT ? 0 : rc;
}

// Unlike ed_sleep, this does not look at the threads-enabled flag.
int doSleep(long seconds) { return doSleepMs(seconds * 1000000L); }

// Returns at once while threads are not enabled. A zero time only gives up the processor.
int ed_sleep(long seconds, long milliseconds) {
  if (!YRN_threads_enabled()) return 0;
  if (seconds == 0 && milliseconds == 0) {
    sched_yield();
    return 0;
  }
  doSleepMs(seconds * 1000000L + milliseconds * 1000L);
  return 0;
}

// The record is on the heap and stays the caller's: ed_timer_destroy frees the condition inside
// it, not the record.
ed_timer *ed_timer_new(long seconds, long milliseconds) {
  auto *timer = static_cast<ed_timer *>(doCalloc(1, sizeof(ed_timer)));
  ed_timer_set(timer, seconds, milliseconds);
  return timer;
}

// Must come before the first ed_timer_set on a timer that is not zeroed, because that function
// reads the condition pointer. On a timer already set it would drop the condition without freeing
// it.
int ed_timer_create(ed_timer *timer) {
  if (!timer) return -1;
  memset(timer, 0, sizeof *timer);
  return 0;
}

int ed_timer_set(ed_timer *timer, long seconds, long milliseconds) {
  if (!timer) return -1;
  timer->seconds = seconds;
  timer->milliseconds = milliseconds;
  // Setting a timer again changes its times and keeps the condition it has.
  if (!timer->condition) timer->condition = createCondition();
  timer->mark = ED_TIMER_MARK;
  return 0;
}

int ed_timer_destroy(ed_timer *timer) {
  if (!timer || timer->mark != ED_TIMER_MARK) return -1;
  destroyCondition(timer->condition);
  timer->condition = nullptr;
  timer->mark = 0;
  return 0;
}

int ed_timer_wait(ed_timer *timer) {
  if (!timer || timer->mark != ED_TIMER_MARK) return -1;
  int rc = waitCondition(timer->condition, timer->seconds, timer->milliseconds * 1000L);
  return rc == ETIMEDOUT ? 0 : rc;
}

int ed_sleep22(long seconds, long milliseconds) {
  if (!YRN_threads_enabled()) return 0;
  if (seconds == 0 && milliseconds == 0) return ed_sleep(0, 0);
  ed_timer timer;
  ed_timer_create(&timer);
  ed_timer_set(&timer, seconds, milliseconds);
  ed_timer_wait(&timer);
  ed_timer_destroy(&timer);
  return 0;
}

// Splits the clock's time into whole seconds and the rest: 12.345678 s gives tv_sec 12 and tv_usec
// 345678.
int getCurrentTime(struct timeval *now) {
  if (!now) return -1;
  auto since = processClock().now().time_since_epoch();
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  now->tv_sec = whole.count();
  now->tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(since - whole).count();
  return 0;
}

int makeAbsoluteFromRelative(long seconds, long microseconds, struct timespec *deadline) {
  if (!deadline) return -1;
  struct timeval now;
  getCurrentTime(&now);
  long long usec = static_cast<long long>(now.tv_usec) + microseconds;
  // Carries full seconds out of the microseconds: at 10.9 s, adding 0 s and 300000 us makes usec
  // 1200000, hence tv_sec 11 and tv_nsec 200000000.
  deadline->tv_sec = now.tv_sec + seconds + usec / 1000000;
  deadline->tv_nsec = static_cast<long>(usec % 1000000) * 1000L;
  return 0;
}

}  // extern "C"
