/*
 * Keeps what a provider asks of its host in public vectors and atomics that a test inspects
 * afterwards. Integer records pass through add, which takes the mutex, as trace and traced do. The
 * vectors are public and not locked on direct access, so a test that reads them while another
 * thread still records must hold the mutex itself.
 */
#pragma once
// A provider host for tests: records stops, pauses, worker orders and traces instead of
// acting on them.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/peer/ProviderHost.h"

class RecordingProviderHost : public ProviderHost {
 public:
  void die(int code) override { add(dies, code); }
  void exitNoRestart(int code) override { add(exits, code); }
  void queueStartProtocol() override { ++startProtocolOrders; }
  void pause(std::chrono::seconds d) override {
    add(pauses, static_cast<int>(d.count()));
    // Runs after add has released the mutex, so the callback may call traced or another recording
    // method; std::mutex is not recursive.
    if (onPause) onPause();
  }
  bool isMaster() override { return master; }
  void trace(const std::string &text) override {
    std::lock_guard lock(mutex);
    traces.push_back(text);
  }
  void sysLog(int number) override { add(sysLogs, number); }

  bool traced(const std::string &part) {
    std::lock_guard lock(mutex);
    for (const std::string &t : traces)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  std::mutex mutex;  // guards the vectors
  std::vector<int> dies, exits, pauses, sysLogs;
  std::vector<std::string> traces;
  std::atomic<int> startProtocolOrders{0};
  std::atomic<bool> master{false};
  std::function<void()> onPause;  // runs inside pause()

 private:
  void add(std::vector<int> &to, int value) {
    std::lock_guard lock(mutex);
    to.push_back(value);
  }
};
