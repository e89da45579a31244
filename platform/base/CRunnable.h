#pragma once
// A thread of the platform. A subclass overrides run() and calls start() at the end of its
// own constructor, once the fields that run() reads are set: the base constructor never
// starts the thread, which would let run() meet a half-built object.
//
// Constructor arguments, in order:
//   stackSize     bytes of stack for the thread; 0 takes the default
//   blockSignals  non-zero: the thread blocks the asynchronous signals (SIGHUP, SIGINT,
//                 SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE), so the
//                 process receives them on another thread
//   detached      non-zero: the thread is detached and runs until run() returns or the
//                 process ends; the object must outlive it. Zero: the thread is joinable;
//                 join() waits for it and the destructor joins a thread not yet joined
//   niceIncrement added to the thread's scheduling nice value (0 keeps it)
// The threads of the daemons pass 0, 0, 1, 0.
//
// On the new thread handleSyncSignals() runs first (a subclass may install handlers for
// the synchronous signals of its own code there), then run(). An exception that leaves
// run() goes to handleException(), which by default reports it on standard error and
// aborts the process, so that the platform restarts the daemon rather than leaving it
// without the thread.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <exception>

namespace dorv_base {

class CRunnable {
 public:
  CRunnable(size_t stackSize, int blockSignals, int detached, int niceIncrement);
  virtual ~CRunnable();
  CRunnable(const CRunnable &) = delete;
  CRunnable &operator=(const CRunnable &) = delete;

  // Starts the thread: 0, EALREADY when it was started before, or the error of creating it.
  int start();
  // Waits for a joinable thread to end: 0, or EINVAL for a detached, unstarted or already
  // joined thread.
  int join();

  bool isStarted() const { return started_.load(); }
  pthread_t threadId() const { return thread_; }

 protected:
  virtual void run() = 0;
  virtual void handleException(std::exception_ptr error);
  virtual void handleSyncSignals();

 private:
  static void *entry(void *self);

  const size_t stackSize_;
  const bool blockSignals_;
  const bool detached_;
  const int niceIncrement_;
  std::atomic<bool> started_{false};
  bool joined_ = false;  // used by the owner's thread only
  pthread_t thread_{};
};

}  // namespace dorv_base
