/*
 * Pairs its own condition with a mutex lent for each wait. The wait tests no state itself, so
 * callers loop on their own condition.
 */
#include "daemon/support/Zel_SharedSynchronize.h"

Zel_SharedSynchronize::Zel_SharedSynchronize() {
  pthread_condattr_init(&_condattr);
  pthread_cond_init(&_cond, &_condattr);
}

Zel_SharedSynchronize::~Zel_SharedSynchronize() {
  pthread_cond_broadcast(&_cond);
  pthread_cond_destroy(&_cond);
  pthread_condattr_destroy(&_condattr);
}

int Zel_SharedSynchronize::signal() { return pthread_cond_signal(&_cond); }

int Zel_SharedSynchronize::broadcast() { return pthread_cond_broadcast(&_cond); }

int Zel_SharedSynchronize::wait(Zel_Mutex &mutex) {
  _mutexPtr = mutex.getMutex();
  // Must come before the wait, while this thread still has the mutex.
  mutex.releasing();
  int rc = pthread_cond_wait(&_cond, _mutexPtr);
  mutex.reacquired();
  return rc;
}
