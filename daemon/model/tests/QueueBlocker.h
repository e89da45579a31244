#pragma once
// A work item's target that holds the engine queue thread until the test releases it, so
// that what is queued meanwhile waits behind it.
#include <condition_variable>
#include <mutex>

#include "daemon/model/testing/TestKinds.h"

class Blocker : public TestGroup {
 public:
  Blocker() : TestGroup("blocker") {}
  void doKARVWork(ResWork *, bool) override {
    std::unique_lock<std::mutex> guard(lock_);
    released_.wait(guard, [this] { return open_; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    released_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool open_ = false;
};
