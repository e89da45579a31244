#pragma once
// An engine bridge for the engine queue's tests: records every sequence and call, answers
// with the results a test sets, and runs the queue on a thread of its own.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "daemon/engineq/KARVQ.h"

class FakeBridge : public KarvBridge {
 public:
  struct Log {
    std::mutex lock;
    std::vector<karv_calls_t> calls;
    std::vector<KarvArgs> args;  // beside calls
    int begins = 0, ends = 0, processed = 0;
    std::map<karv_calls_t, KARV_RC> results;
  };
  explicit FakeBridge(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  KARV_RC beginSequence() override {
    std::lock_guard<std::mutex> guard(log_->lock);
    ++log_->begins;
    return RC_OK;
  }
  KARV_RC endSequence(std::list<void *> *) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    ++log_->ends;
    return RC_OK;
  }
  KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->calls.push_back(call);
    log_->args.push_back(args);
    auto it = log_->results.find(call);
    return it == log_->results.end() ? RC_OK : it->second;
  }
  void processActions(std::list<void *> &actions) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->processed += static_cast<int>(actions.size());
    actions.clear();
  }

 private:
  std::shared_ptr<Log> log_;
};

// Waits, within a bound, until `done` holds.
template <class Predicate>
bool waitFor(Predicate done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A queue served by a fake bridge on its own thread, installed as gpKARVQ.
class ServedQueue {
 public:
  explicit ServedQueue(KARVQ::EngineFileLoaded engineFileLoaded = {})
      : queue(std::move(engineFileLoaded)), log(std::make_shared<FakeBridge::Log>()) {
    gpKARVQ = &queue;
    thread_ = std::thread([this] { queue.serve(std::make_unique<FakeBridge>(log)); });
    waitFor([this] { return queue.enabled(); });
  }
  ~ServedQueue() {
    queue.stopQueue();
    thread_.join();
    gpKARVQ = nullptr;
  }
  std::vector<karv_calls_t> calls() {
    std::lock_guard<std::mutex> guard(log->lock);
    return log->calls;
  }
  // Waits until the bridge has seen `count` calls.
  bool sawCalls(size_t count) {
    return waitFor([this, count] {
      std::lock_guard<std::mutex> guard(log->lock);
      return log->calls.size() >= count;
    });
  }
  // The first argument (the object) of each call of one kind, in order.
  std::vector<void *> objectsOf(karv_calls_t call) {
    std::lock_guard<std::mutex> guard(log->lock);
    std::vector<void *> objects;
    for (size_t i = 0; i < log->calls.size(); ++i)
      if (log->calls[i] == call) objects.push_back(log->args[i].a.vp);
    return objects;
  }
  void setResult(karv_calls_t call, KARV_RC rc) {
    std::lock_guard<std::mutex> guard(log->lock);
    log->results[call] = rc;
  }

  KARVQ queue;
  std::shared_ptr<FakeBridge::Log> log;

 private:
  std::thread thread_;
};
