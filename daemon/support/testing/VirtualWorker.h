#pragma once
// A real worker thread on a virtual process clock: time passes only when the test lets it,
// in the worker's idle steps, so that due timers fire at the step the test names.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Worker.h"
#include "platform/base/VirtualClock.h"

namespace worker_test {

// Waits, at most ten seconds of real time, until the condition holds.
inline bool eventually(const std::function<bool()> &holds) {
  using namespace std::chrono_literals;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (holds()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return holds();
}

class VirtualWorker {
 public:
  VirtualWorker() : setClock(clock), worker(std::make_unique<Worker>()) {
    EXPECT_TRUE(eventually([&] { return worker->idleWaits() > 0; })) << "the worker waits idle";
    seenWaits = worker->idleWaits();
  }
  // Stops the worker first: its timers may belong to objects that go after it.
  ~VirtualWorker() { worker.reset(); }

  Worker *get() { return worker.get(); }

  // Virtual time passes in the worker's idle steps; its due timers fire at each.
  void pass(int seconds) {
    const int idle = static_cast<int>(daemonTimings().workerIdle.count());
    for (int s = 0; s < seconds; s += idle) {
      settled();
      seenWaits = worker->idleWaits();
      clock.advance(std::chrono::seconds(idle));
      advanced = true;
    }
  }
  // After time moved, the worker has examined its timers, run what they gave it, and waits
  // idle again (its next deadline is then fixed).
  void settled() {
    if (!advanced) return;
    ASSERT_TRUE(eventually([&] { return worker->idleWaits() > seenWaits; }));
    seenWaits = worker->idleWaits();
    advanced = false;
  }

 private:
  struct ClockSetter {
    explicit ClockSetter(dorv_base::VirtualClock &c) { dorv_base::setProcessClock(&c); }
    ~ClockSetter() { dorv_base::setProcessClock(nullptr); }
  };

  dorv_base::VirtualClock clock;
  ClockSetter setClock;
  std::unique_ptr<Worker> worker;
  unsigned long seenWaits = 0;
  bool advanced = false;
};

}  // namespace worker_test
