/*
 * Runs an object's run() on a pthread with a chosen stack size, signal mask, detach state and nice
 * value. start() hands the object to entry(), which adjusts the nice value, calls
 * handleSyncSignals() and run(), and passes an escaping exception to handleException(). started_
 * and joined_ keep the thread from being started or joined twice.
 */
#include "platform/base/CRunnable.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/internal/BaseTrace.h"

namespace dorv_base {

CRunnable::CRunnable(size_t stackSize, int blockSignals, int detached, int niceIncrement)
    : stackSize_(stackSize), blockSignals_(blockSignals != 0), detached_(detached != 0), niceIncrement_(niceIncrement) {}

CRunnable::~CRunnable() {
  if (started_.load() && !detached_ && !joined_) join();
}

int CRunnable::start() {
  // The atomic exchange lets just one of two concurrent callers create the thread.
  if (started_.exchange(true)) return EALREADY;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize_ > 0) pthread_attr_setstacksize(&attributes, stackSize_);
  if (detached_) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The new thread inherits the mask, so asynchronous signals stay blocked from its first
  // instruction on.
  sigset_t previous;
  if (blockSignals_) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE}) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  }
  int rc = pthread_create(&thread_, &attributes, &CRunnable::entry, this);
  // The caller gets its own mask back whether or not the thread was created.
  if (blockSignals_) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  // Clearing the flag permits another attempt and keeps the destructor from joining a thread that
  // does not exist.
  if (rc != 0) started_.store(false);
  return rc;
}

int CRunnable::join() {
  if (!started_.load() || detached_ || joined_) return EINVAL;
  int rc = pthread_join(thread_, nullptr);
  if (rc == 0) joined_ = true;
  return rc;
}

void *CRunnable::entry(void *self) {
  CRunnable *r = static_cast<CRunnable *>(self);
  if (r->niceIncrement_ != 0) {
    const id_t tid = static_cast<id_t>(gettid());
    // -1 is a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, tid);
    if (errno != 0 || setpriority(PRIO_PROCESS, tid, nice + r->niceIncrement_) != 0) {
      baseTrace().recordf(0, 1, 2, "CRunnable: nice value of thread %d not changed by %d", static_cast<int>(tid),
                          r->niceIncrement_);
    }
  }
  r->handleSyncSignals();
  try {
    r->run();
  } catch (...) {
    // If an override returns, the thread ends normally and the process goes on.
    r->handleException(std::current_exception());
  }
  return nullptr;
}

void CRunnable::handleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "thread %d ended by exception: %s\n", static_cast<int>(gettid()), e.what());
  } catch (...) {
    std::fprintf(stderr, "thread %d ended by an exception of unknown type\n", static_cast<int>(gettid()));
  }
  std::abort();
}

void CRunnable::handleSyncSignals() {}

}  // namespace dorv_base
