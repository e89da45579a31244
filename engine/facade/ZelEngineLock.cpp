/*
 * Builds a recursive lock with an owner and a depth from a plain mutex and a condition variable.
 * obtain() and release() change the count and owner under the mutex, and the thread that takes the
 * count back to 0 wakes a waiter. The trace lines are written with the mutex held, so the trace
 * function must not call back into this lock.
 */
#include "engine/facade/ZelEngineLock.h"

#include <cstdlib>
#include <string>

#include "engine/model/ZelBridgeCallbacks.h"

namespace {

void trace(const std::string &text) { tolva_daemon_karve_trace(nullptr, text.c_str()); }

// A lock primitive that fails leaves the engine in no known state.
void checkOrDie(int rc, const char *what) {
  // The pthread calls return their error code instead of setting errno, so the code itself goes
  // into the trace.
  if (rc == 0) return;
  trace(std::string(what) + std::to_string(rc));
  std::abort();
}

}  // namespace

ZelEngineLock::ZelEngineLock() {
  if (pthread_mutex_init(&iv_mtxLock, nullptr) != 0) throw "PThreads error";
  if (pthread_cond_init(&iv_cndLockFree, nullptr) != 0) {
    // The destructor does not run when a constructor throws, so the mutex already made is
    // destroyed here.
    pthread_mutex_destroy(&iv_mtxLock);
    throw "PThreads error";
  }
}

ZelEngineLock::~ZelEngineLock() {
  pthread_cond_destroy(&iv_cndLockFree);
  pthread_mutex_destroy(&iv_mtxLock);
}

int ZelEngineLock::obtain(int wait) {
  const std::string mode = wait != 0 ? "WAIT" : "NOWAIT";
  checkOrDie(pthread_mutex_lock(&iv_mtxLock), "Zel_KARVE::ObtainLock: pthread_mutex_lock() failed: ");
  int result = 0;
  const pthread_t self = pthread_self();
  // The count is tested before the owner, because the owner field keeps its old value after the
  // final release and means nothing while the count is 0.
  if (iv_uLockCount == 0) {
    iv_uLockCount = 1;
    iv_tidLockOwner = self;
    trace("Zel_KARVE::ObtainLock-" + mode + ": INITIAL LOCK GRANTED! [NO-WAITING-ON-CONDVAR]");
  } else if (pthread_equal(iv_tidLockOwner, self) != 0) {
    ++iv_uLockCount;
    trace("Zel_KARVE::ObtainLock-" + mode + ": RECURSIVE LOCK: " + std::to_string(iv_uLockCount));
  } else if (wait == 0) {
    trace("Zel_KARVE::ObtainLock-NOWAIT: BUSY!");
    result = 4;
  } else {
    trace("Zel_KARVE::ObtainLock-WAIT: INITIAL LOCK REQUESTED -- WAITING-ON-CONDVAR...");
    // Waiting gives up the mutex and takes it again on return. The count is tested anew each time,
    // since a wakeup may be spurious or another thread may have taken the lock first.
    while (iv_uLockCount != 0)
      checkOrDie(pthread_cond_wait(&iv_cndLockFree, &iv_mtxLock),
                 "Zel_KARVE::ObtainLock-WAIT: pthread_cond_wait() failed: ");
    iv_uLockCount = 1;
    iv_tidLockOwner = self;
    trace("Zel_KARVE::ObtainLock-WAIT: INITIAL LOCK GRANTED! [AFTER-WAITING-ON-CONDVAR]");
  }
  checkOrDie(pthread_mutex_unlock(&iv_mtxLock), "Zel_KARVE::ObtainLock: pthread_mutex_unlock() failed: ");
  return result;
}

int ZelEngineLock::release() {
  checkOrDie(pthread_mutex_lock(&iv_mtxLock), "Zel_KARVE::ReleaseLock: pthread_mutex_lock() failed: ");
  if (iv_uLockCount == 0 || pthread_equal(iv_tidLockOwner, pthread_self()) == 0) {
    trace("Zel_KARVE::ReleaseLock: NO LOCK HELD!");
    std::abort();
  }
  // The trace shows the depth before this release: leaving level 2 writes 2 and leaves a count of
  // 1.
  const std::uint32_t released = iv_uLockCount--;
  if (iv_uLockCount == 0)
    trace("Zel_KARVE::ReleaseLock: FINAL UNLOCK!");
  else
    trace("Zel_KARVE::ReleaseLock: RECURSIVE UNLOCK: " + std::to_string(released));
  // Noted while the mutex is held, since another thread may change the count as soon as it is
  // unlocked.
  const bool freed = iv_uLockCount == 0;
  checkOrDie(pthread_mutex_unlock(&iv_mtxLock), "Zel_KARVE::ReleaseLock: pthread_mutex_unlock() failed: ");
  if (freed)
    checkOrDie(pthread_cond_signal(&iv_cndLockFree), "Zel_KARVE::ReleaseLock: pthread_cond_signal() failed: ");
  return 0;
}

std::uint32_t ZelEngineLock::depthHeldByCaller() {
  checkOrDie(pthread_mutex_lock(&iv_mtxLock), "Zel_KARVE::ObtainLock: pthread_mutex_lock() failed: ");
  const std::uint32_t depth =
      iv_uLockCount != 0 && pthread_equal(iv_tidLockOwner, pthread_self()) != 0 ? iv_uLockCount : 0;
  checkOrDie(pthread_mutex_unlock(&iv_mtxLock), "Zel_KARVE::ObtainLock: pthread_mutex_unlock() failed: ");
  return depth;
}
