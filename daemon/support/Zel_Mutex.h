#pragma once
// A POSIX mutex that remembers which thread locked it last, for traces and so that
// destroying a locked mutex can release it first. The owner id stays after unlock (it
// says who held the lock last); a separate held flag says whether it is held now. It is a
// lock of clang's thread-safety analysis (platform/base/ThreadSafety.h).
#include <pthread.h>

#include <atomic>

#include "platform/base/ThreadSafety.h"

class CAPABILITY("mutex") Zel_Mutex {
 public:
  enum Type { fast = 0, recursive = 1, errorcheck = 2 };

  Zel_Mutex();
  // Throws RMOperError ("pthread_mutex_init") when the mutex cannot be made.
  explicit Zel_Mutex(Type type);
  // Unlocks first when the destroying thread holds the mutex.
  virtual ~Zel_Mutex();
  Zel_Mutex(const Zel_Mutex &) = delete;
  Zel_Mutex &operator=(const Zel_Mutex &) = delete;

  // Locks and records the calling thread as owner; returns the thread id.
  pthread_t lock() ACQUIRE();
  // 0 and the caller recorded as owner, or the POSIX error (EBUSY when held elsewhere).
  int trylock() TRY_ACQUIRE(0);
  // The POSIX result. The owner id is kept; the held flag is cleared.
  int unlock() RELEASE();

  pthread_mutex_t *getMutex() { return &_mutex; }
  // The thread that locked the mutex last; 0 before the first lock.
  pthread_t getThreadId() const { return _thread_id.load(); }
  // True while the calling thread holds the mutex.
  bool heldByMe() const;

 protected:
  // A condition wait gave the mutex up and took it back on the calling thread.
  void reacquired();
  // A condition wait is about to give the mutex up.
  void releasing();

 private:
  void recordOwner();

  pthread_mutex_t _mutex;
  pthread_mutexattr_t _mutex_attr;
  std::atomic<pthread_t> _thread_id{0};
  std::atomic<bool> _held{false};
  // Recursive mutexes: how often the owner holds it.
  unsigned _depth = 0;

  friend class Zel_SharedSynchronize;
};

// Holds a Zel_Mutex for the scope.
class SCOPED_CAPABILITY Zel_Lock {
 public:
  explicit Zel_Lock(Zel_Mutex &mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~Zel_Lock() RELEASE() { mutex_.unlock(); }
  Zel_Lock(const Zel_Lock &) = delete;
  Zel_Lock &operator=(const Zel_Lock &) = delete;

 private:
  Zel_Mutex &mutex_;
};
