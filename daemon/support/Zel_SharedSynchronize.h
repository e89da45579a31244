#pragma once
// A condition variable that waits with a mutex its caller supplies, so that several
// waiters share the lock of the object that owns them (update objects wait with the
// update controller's mutex).
#include <pthread.h>

#include "daemon/support/Zel_Mutex.h"

class Zel_SharedSynchronize {
 public:
  Zel_SharedSynchronize();
  // Wakes every waiter, then destroys the condition.
  ~Zel_SharedSynchronize();
  Zel_SharedSynchronize(const Zel_SharedSynchronize &) = delete;
  Zel_SharedSynchronize &operator=(const Zel_SharedSynchronize &) = delete;

  int signal();
  int broadcast();
  // Waits with `mutex`, which the caller holds.
  int wait(Zel_Mutex &mutex) REQUIRES(mutex);

 private:
  pthread_cond_t _cond;
  pthread_condattr_t _condattr;
  pthread_mutex_t *_mutexPtr = nullptr;
};
