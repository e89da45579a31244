#include "daemon/cluster/internal/ConditionBundle.h"

#include <chrono>

ConditionBundle::WaitEnd ConditionBundle::waitFor(dorv_base::UniqueMutexLock &lock, int seconds,
                                                  std::initializer_list<int> slots) {
  // Runs with the lock held: the wait checks it with the caller's lock (the analysis does
  // not follow the lock into the wait).
  auto complete = [&]() NO_THREAD_SAFETY_ANALYSIS {
    for (int slot : slots)
      if (aValue[slot].i32 > 0) return false;
    return true;
  };
  const auto deadline = aCondVar.clock().monotonic() + std::chrono::seconds(seconds);
  return aCondVar.waitUntil(lock.waitable(), deadline, complete) ? WaitEnd::ANSWERED : WaitEnd::TIMED_OUT;
}

void ConditionBundle::abandon(dorv_base::UniqueMutexLock &) { abandoned_ = true; }

bool ConditionBundle::answer(int slot, const std::function<void()> &work) {
  dorv_base::MutexLock guard(aMutex);
  return answerLocked(slot, work);
}

bool ConditionBundle::answerLocked(int slot, const std::function<void()> &work) {
  if (abandoned_) {
    aCondVar.notifyAll();
    return false;
  }
  if (work) work();
  aValue[slot].i32 -= 1;
  aCondVar.notifyAll();
  return true;
}
