/*
 * Keeps an owner id, a held flag and a depth beside the POSIX mutex. They are written only by the
 * thread that has the mutex, and condition waits call releasing and reacquired around their sleep
 * so that heldByMe stays right.
 */
#include "daemon/support/Zel_Mutex.h"

#include "platform/rmf/RMErrors.h"

namespace {

int posixType(Zel_Mutex::Type type) {
  switch (type) {
    case Zel_Mutex::recursive:
      return PTHREAD_MUTEX_RECURSIVE;
    case Zel_Mutex::errorcheck:
      return PTHREAD_MUTEX_ERRORCHECK;
    case Zel_Mutex::fast:
      break;
  }
  return PTHREAD_MUTEX_DEFAULT;
}

}  // namespace

Zel_Mutex::Zel_Mutex() : Zel_Mutex(fast) {}

Zel_Mutex::Zel_Mutex(Type type) {
  pthread_mutexattr_init(&_mutex_attr);
  pthread_mutexattr_settype(&_mutex_attr, posixType(type));
  if (int rc = pthread_mutex_init(&_mutex, &_mutex_attr); rc != 0) {
    pthread_mutexattr_destroy(&_mutex_attr);
    throw dorv_rmf2v::RMOperError("Zel_Mutex::Zel_Mutex", __LINE__, __FILE__, "pthread_mutex_init", rc);
  }
}

// A recursive mutex may be held several times, so each level is undone before the destroy.
Zel_Mutex::~Zel_Mutex() {
  while (heldByMe()) unlock();
  pthread_mutex_destroy(&_mutex);
  pthread_mutexattr_destroy(&_mutex_attr);
}

void Zel_Mutex::recordOwner() {
  _thread_id.store(pthread_self());
  ++_depth;
  _held.store(true);
}

pthread_t Zel_Mutex::lock() {
  pthread_mutex_lock(&_mutex);
  recordOwner();
  return pthread_self();
}

int Zel_Mutex::trylock() {
  int rc = pthread_mutex_trylock(&_mutex);
  if (rc == 0) recordOwner();
  return rc;
}

int Zel_Mutex::unlock() {
  // Updated before the real unlock, as the next owner may record itself right after it. Locked
  // twice, the depth goes 2, 1, 0 and the flag clears at 0.
  if (heldByMe() && --_depth == 0) _held.store(false);
  return pthread_mutex_unlock(&_mutex);
}

bool Zel_Mutex::heldByMe() const {
  return _held.load() && pthread_equal(_thread_id.load(), pthread_self());
}

void Zel_Mutex::releasing() {
  _depth = 0;
  _held.store(false);
}

void Zel_Mutex::reacquired() { recordOwner(); }
