#include "daemon/cluster/internal/ConditionBundle.h"

#include <chrono>

ConditionBundle::WaitEnd ConditionBundle::waitFor(std::unique_lock<std::mutex> &lock, int seconds,
                                                  std::initializer_list<int> slots) {
  auto complete = [&] {
    for (int slot : slots)
      if (aValue[slot].i32 > 0) return false;
    return true;
  };
  const auto deadline = aCondVar.clock().monotonic() + std::chrono::seconds(seconds);
  return aCondVar.waitUntil(lock, deadline, complete) ? WaitEnd::ANSWERED : WaitEnd::TIMED_OUT;
}

void ConditionBundle::abandon(std::unique_lock<std::mutex> &) { abandoned_ = true; }

bool ConditionBundle::answer(int slot, const std::function<void()> &work) {
  std::lock_guard<std::mutex> guard(aMutex);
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
