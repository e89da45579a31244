/*
 * Runs one loop that turns a wake-up into work and a time-out into a look at the timers. Callers
 * change the two lists under its_Work_CV, and the loop takes an entry off its list before it drops
 * that lock to call the handler. From then on the handler, not the worker, answers for the entry's
 * reference.
 */
#include "daemon/support/Worker.h"

#include <algorithm>
#include <cerrno>

#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelTrace.h"

Worker::Worker() : CRunnable(0, 0, 0, 0) { start(); }

Worker::~Worker() {
  {
    Zel_Lock lock(its_Work_CV);
    stopping_ = true;
    its_Work_CV.signal();
  }
  // Joined with the lock released, because the thread must retake it to leave its wait.
  join();
}

void Worker::run() {
  running.store(true);
  its_Work_CV.lock();
  while (!stopping_) {
    timespec deadline = Zel_Synchronize::deadlineAfter(static_cast<int>(daemonTimings().workerIdle.count()));
    int rc = 0;
    // Work queued while a timer handler ran signalled no waiter, and later blocks do not signal a
    // non-empty queue, so waiting here would strand it.
    if (listWorkQ.empty()) {
      idleWaits_.fetch_add(1);
      rc = its_Work_CV.timedwait(&deadline);
    }
    if (stopping_) break;
    if (rc != ETIMEDOUT) {
      traceInfo(2, "Worker::init() waked up by work queue request...");
      processWork();
    } else {
      processTimers(deadline.tv_sec);
    }
  }
  its_Work_CV.unlock();
}

void Worker::processWork() {
  while (!listWorkQ.empty() && !stopping_) {
    WorkBlock *block = listWorkQ.front();
    listWorkQ.pop_front();
    its_Work_CV.unlock();
    traceInfo(2, "Worker::init() calling doWork(), type = %d, reason = %d", block->getType(), block->getReason());
    block->doWork();
    its_Work_CV.lock();
  }
}

void Worker::processTimers(time_t nowSeconds) {
  auto due = [nowSeconds](const TimeBlock *timer) { return !timer->locked && timer->waitTime.tv_sec <= nowSeconds; };
  // The search starts over each round, since the list may have changed while the lock was free.
  for (auto it = std::find_if(listTimeQ.begin(), listTimeQ.end(), due); it != listTimeQ.end() && !stopping_;
       it = std::find_if(listTimeQ.begin(), listTimeQ.end(), due)) {
    TimeBlock *timer = *it;
    // Once erased, cancelTimer no longer finds the timer and so does not drop its reference under
    // doTime.
    listTimeQ.erase(it);
    its_Work_CV.unlock();
    traceInfo(2, "Worker::init() timer expired, calling doTime(), reason = %d", timer->getReason());
    timer->doTime();
    its_Work_CV.lock();
  }
}

void Worker::scheduleWork(WorkBlock *block, bool locked) {
  // Referenced before the worker can see the block, run it and end it.
  block->upRef(locked);
  Zel_Lock lock(its_Work_CV);
  // Signalling before the push loses nothing: the worker cannot go on until this lock is released.
  if (listWorkQ.empty()) its_Work_CV.signal();
  listWorkQ.push_back(block);
}

void Worker::startTimer(TimeBlock *timer, bool locked) {
  timer->upRef(locked);
  Zel_Lock lock(its_Work_CV);
  listTimeQ.push_back(timer);
}

bool Worker::testTimer(TimeBlock *timer, bool lockIt) {
  Zel_Lock lock(its_Work_CV);
  auto it = std::find(listTimeQ.begin(), listTimeQ.end(), timer);
  if (it == listTimeQ.end()) return false;
  if (lockIt) timer->locked = true;
  return true;
}

void Worker::unLockTimer(TimeBlock *timer) {
  Zel_Lock lock(its_Work_CV);
  if (std::find(listTimeQ.begin(), listTimeQ.end(), timer) != listTimeQ.end()) timer->locked = false;
}

void Worker::restartTimer(TimeBlock *timer, int seconds) {
  Zel_Lock lock(its_Work_CV);
  if (std::find(listTimeQ.begin(), listTimeQ.end(), timer) == listTimeQ.end()) return;
  timer->setTime(seconds);
  timer->locked = false;
}

void Worker::cancelTimer(TimeBlock *timer, bool locked) {
  Zel_Lock lock(its_Work_CV);
  auto it = std::find(listTimeQ.begin(), listTimeQ.end(), timer);
  if (it == listTimeQ.end()) return;
  listTimeQ.erase(it);
  timer->decRef(locked);
}
