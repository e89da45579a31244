#pragma once
// The worker thread: runs the daemon's deferred work blocks and its timers, one handler at
// a time, each with the worker's lock released so that handlers may queue more work or
// timers. Timers are examined only after the worker has been idle for a while
// (DaemonTimings::workerIdle): while work keeps arriving, due timers wait. A handler must not wait for something only the
// worker can produce.
#include <atomic>
#include <list>

#include "daemon/support/TimeBlock.h"
#include "daemon/support/WorkBlock.h"
#include "daemon/support/Zel_Synchronize.h"
#include "platform/base/CRunnable.h"

class Worker : public dorv_base::CRunnable {
 public:
  // Starts the thread.
  Worker();
  // Stops the thread after the handler it runs; blocks still queued are left as they are.
  ~Worker() override;

  bool isRunning() const { return running.load(); }

  // Queues a work block (the flag goes to its upRef); wakes the worker when the queue was empty.
  void scheduleWork(WorkBlock *block, bool locked);
  // Queues a timer (the flag goes to its upRef); examined at the next idle time-out.
  void startTimer(TimeBlock *timer, bool locked);
  // True when the timer is queued; with `lock` set the queued timer is also locked so
  // that it does not fire until unLockTimer or cancelTimer.
  bool testTimer(TimeBlock *timer, bool lock);
  void unLockTimer(TimeBlock *timer);
  // A queued timer becomes due `seconds` from now and is unlocked, under the worker's lock
  // (its deadline is read there); nothing for a timer that is not queued.
  void restartTimer(TimeBlock *timer, int seconds);
  // Takes a queued timer off the list (the flag goes to its decRef); nothing otherwise.
  void cancelTimer(TimeBlock *timer, bool locked);

  // How many idle waits the worker has begun, with the work queue empty; tests wait for
  // it to move before they advance a virtual clock.
  unsigned long idleWaits() const { return idleWaits_.load(); }

 protected:
  void run() override;

 private:
  // Run each handler with the lock released.
  void processWork() REQUIRES(its_Work_CV);
  void processTimers(time_t nowSeconds) REQUIRES(its_Work_CV);

  std::atomic<bool> running{false};
  Zel_Synchronize its_Work_CV;
  bool stopping_ GUARDED_BY(its_Work_CV) = false;  // the worker object is being destroyed
  std::list<TimeBlock *> listTimeQ GUARDED_BY(its_Work_CV);
  std::list<WorkBlock *> listWorkQ GUARDED_BY(its_Work_CV);
  std::atomic<unsigned long> idleWaits_{0};
};
