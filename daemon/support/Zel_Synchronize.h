#pragma once
// A Zel_Mutex with its own condition variable. Deadlines of timedwait are absolute times
// on the monotonic reading of the process clock (dorv_base::processClock()), so that
// setting the system time neither fires nor holds back a time-out, and so that tests on a
// virtual clock run the daemon's waits in virtual time.
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "daemon/support/Zel_Mutex.h"

class CAPABILITY("mutex") Zel_Synchronize : public Zel_Mutex {
 public:
  // Throws RMOperError ("pthread_cond_init") when the condition cannot be made.
  Zel_Synchronize();
  // Wakes every waiter, then destroys the condition and the mutex.
  ~Zel_Synchronize() override;

  int signal();
  int broadcast();
  // Waits with the mutex held by the caller; returns the POSIX result.
  int wait() REQUIRES(this);
  // Waits until signalled or until `deadline` (see deadlineAfter); 0, ETIMEDOUT or EINTR.
  // Any other failure throws RMOperError ("pthread_cond_timedwait") with the result.
  int timedwait(const timespec *deadline) REQUIRES(this);

  // The absolute deadline `seconds` from now in whole seconds of the process clock's
  // monotonic time (nanoseconds 0).
  static timespec deadlineAfter(int seconds);
  // The process clock's monotonic time.
  static timespec monotonicNow();

 private:
  int realTimedwait(const timespec &deadline) REQUIRES(this);
  int virtualTimedwait(const timespec &deadline) REQUIRES(this);

  pthread_cond_t _cond;
  pthread_condattr_t _condattr;
  // Counts signals and broadcasts, so that a wait under a virtual clock sees one that came
  // as its real poll interval ran out.
  std::atomic<unsigned long> _signals{0};
};
