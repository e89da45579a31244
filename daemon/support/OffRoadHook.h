#pragma once
// A named place where the daemon calls an operation that is not built yet. Each call is
// traced with the hook's name and counted, and a test may observe it.
#include <atomic>
#include <functional>

#include "platform/base/ThreadSafety.h"

class ResBase;

class OffRoadHook {
 public:
  using Observer = std::function<void(ResBase *object, long detail)>;

  explicit OffRoadHook(const char *name) : name_(name) {}
  OffRoadHook(const OffRoadHook &) = delete;
  OffRoadHook &operator=(const OffRoadHook &) = delete;

  void call(ResBase *object, long detail = 0);
  const char *name() const { return name_; }
  unsigned calls() const { return calls_.load(); }
  // Replaces the observer (none to stop observing).
  void observe(Observer observer);

 private:
  const char *const name_;
  std::atomic<unsigned> calls_{0};
  dorv_base::AnnotatedMutex observerLock_;
  Observer observer_ GUARDED_BY(observerLock_);
};
