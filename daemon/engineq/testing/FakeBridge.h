#pragma once
// An engine bridge for the engine queue's tests: records every sequence and call, answers
// with the results a test sets, holds orders (TestOrder) for the sequences to collect, and
// runs the queue on a thread of its own.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/engineq/KARVQ.h"

// An engine order of the fake bridge: the object it is for.
struct TestOrder {
  ResBase *target;
};

class FakeBridge : public KarvBridge {
 public:
  struct Log {
    std::mutex lock;
    std::vector<karv_calls_t> calls;
    std::vector<KarvArgs> args;  // beside calls
    // The texts of SET_PUBLISHER calls, copied during the call as the bridge does.
    std::vector<std::string> publishers;
    int begins = 0, ends = 0;
    // Calls refused by the queue whose owned arguments the bridge destroyed.
    std::vector<karv_calls_t> discarded;
    std::map<karv_calls_t, KARV_RC> results;
    // Results of sequence begins and ends (RC_OK when unset).
    KARV_RC beginResult = RC_OK, endResult = RC_OK;
    // Orders the engine holds until a sequence ends with a list.
    std::list<void *> orders;
    // Orders the engine makes when it is told of a refused order (REJECT_ACTION).
    std::list<void *> reactions;
    // Orders refused back to the engine, destroyed by it.
    int rejected = 0;
    // Problems tree verification finds (records the bridge keeps).
    std::list<void *> problems;
  };
  explicit FakeBridge(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  KARV_RC beginSequence() override {
    std::lock_guard<std::mutex> guard(log_->lock);
    ++log_->begins;
    return log_->beginResult;
  }
  KARV_RC endSequence(std::list<void *> *actions) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    ++log_->ends;
    if (actions != nullptr) actions->splice(actions->end(), log_->orders);
    return log_->endResult;
  }
  KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *actions) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->calls.push_back(call);
    log_->args.push_back(args);
    if (call == SET_PUBLISHER && args.a.vp != nullptr) log_->publishers.emplace_back(static_cast<const char *>(args.a.vp));
    if (call == REJECT_ACTION) {
      delete static_cast<TestOrder *>(args.b.vp);
      ++log_->rejected;
      log_->orders.splice(log_->orders.end(), log_->reactions);
    }
    if (call == EXECUTE_WORK_ITEM && actions != nullptr) actions->splice(actions->end(), log_->orders);
    auto it = log_->results.find(call);
    return it == log_->results.end() ? RC_OK : it->second;
  }
  KARV_RC checkTree(Root *, std::list<void *> &problems) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    problems.splice(problems.end(), log_->problems);
    return RC_OK;
  }
  bool ordersWaiting() override {
    std::lock_guard<std::mutex> guard(log_->lock);
    return !log_->orders.empty();
  }
  ResBase *actionTarget(void *action) override { return static_cast<TestOrder *>(action)->target; }
  void discardArguments(karv_calls_t call, const KarvArgs &args) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->discarded.push_back(call);
    if (call == REJECT_ACTION || call == RETURN_ACTION) delete static_cast<TestOrder *>(args.b.vp);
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
  // Makes the bridge the queue is served by (a FakeBridge over `log` when none is given).
  using BridgeMaker = std::function<std::unique_ptr<KarvBridge>(std::shared_ptr<FakeBridge::Log>)>;
  explicit ServedQueue(KARVQ::EngineFileLoaded engineFileLoaded = {}, BridgeMaker makeBridge = {})
      : queue(std::move(engineFileLoaded)), log(std::make_shared<FakeBridge::Log>()) {
    gpKARVQ = &queue;
    thread_ = std::thread([this, makeBridge] {
      queue.serve(makeBridge ? makeBridge(log) : std::make_unique<FakeBridge>(log));
    });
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
