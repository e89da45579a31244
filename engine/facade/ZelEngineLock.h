#pragma once
// The engine lock: recursive per thread, with its owner and depth. The mutex guards only the
// lock's own fields and is never held while engine code runs; a thread that waits for the
// lock sleeps on the condition variable, which the final release of the holder signals.
#include <pthread.h>

#include <cstdint>

class ZelEngineLock {
 public:
  enum Wait : int { NOWAIT = 0, WAIT = 1 };

  // Throws the text "PThreads error" when the mutex or the condition variable cannot be made.
  ZelEngineLock();
  ~ZelEngineLock();
  ZelEngineLock(const ZelEngineLock &) = delete;
  ZelEngineLock &operator=(const ZelEngineLock &) = delete;

  // 0: the caller holds the lock (one level more); 4: NOWAIT and another thread holds it.
  int obtain(int wait);
  // Releases one level; a caller that holds no level ends the process.
  int release();

  // The depth held by the calling thread, 0 when it holds none.
  std::uint32_t depthHeldByCaller();

 private:
  std::uint32_t iv_uLockCount = 0;
  pthread_mutex_t iv_mtxLock;
  pthread_cond_t iv_cndLockFree;
  pthread_t iv_tidLockOwner{};
};
