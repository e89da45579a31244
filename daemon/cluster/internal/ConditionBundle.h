#pragma once
// The wait bundle of one batch of WQT questions: a thread that asked waits on it, with a
// time-out, until the response and callback objects that answer have counted their slots
// down. Shared by the asking thread and every answering object, so that an answer that
// arrives after the asker gave up still finds a live bundle; such an answer is dropped
// (the bundle is abandoned) instead of being applied for nobody.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/base/ClockCondition.h"
#include "platform/base/ThreadSafety.h"
#include "platform/base/Values.h"

class ConditionBundle {
 public:
  static constexpr int SLOTS = 10;
  enum class WaitEnd { ANSWERED, TIMED_OUT };

  static std::shared_ptr<ConditionBundle> make() { return std::make_shared<ConditionBundle>(); }

  dorv_base::AnnotatedMutex aMutex;
  dorv_base::ClockCondition aCondVar;
  // Result slots; slot n read as a signed 32-bit count of answers still outstanding.
  zv_value_t aValue[SLOTS] GUARDED_BY(aMutex){};

  // Asking side (with aMutex held through `lock`).
  void setCount(int slot, int32_t count) REQUIRES(aMutex) { aValue[slot].i32 = count; }
  int32_t count(int slot) const REQUIRES(aMutex) { return aValue[slot].i32; }
  // Waits until every slot named is at most 0 or `seconds` have passed on the process
  // clock. The counts decide: a batch complete at the deadline counts as answered.
  WaitEnd waitFor(dorv_base::UniqueMutexLock &lock, int seconds, std::initializer_list<int> slots)
      REQUIRES(aMutex);
  // The asker leaves: answers that come later are not applied.
  void abandon(dorv_base::UniqueMutexLock &lock) REQUIRES(aMutex);

  // Answering side: under aMutex, unless the bundle is abandoned, runs `work` and counts
  // `slot` down by one; then wakes the asker. False when the answer was dropped.
  bool answer(int slot, const std::function<void()> &work = {}) EXCLUDES(aMutex);
  // As answer, without taking aMutex (the caller holds it).
  bool answerLocked(int slot, const std::function<void()> &work = {}) REQUIRES(aMutex);
  bool abandoned() const REQUIRES(aMutex) { return abandoned_; }

 private:
  bool abandoned_ GUARDED_BY(aMutex) = false;
};

using ConditionBundlePtr = std::shared_ptr<ConditionBundle>;
