#pragma once
// A peer host for tests: records what the protocol asks of the daemon; worker orders and
// timers are kept for the test to run, or handed to a real worker when one is set (then
// only the start-up steps may be counted from the worker's thread). The central object's
// values the protocol sets go to the test's central object, when it has one.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/peer/PeerHost.h"
#include "daemon/peer/testing/PeerTestHost.h"
#include "daemon/support/TimeBlock.h"
#include "daemon/support/WorkBlock.h"
#include "daemon/support/Worker.h"

class FakePeerHost : public PeerHost {
 public:
  // ProviderHost
  void die(int code) override { record.die(code); }
  void exitNoRestart(int code) override { record.exitNoRestart(code); }
  void queueStartProtocol() override { record.queueStartProtocol(); }
  void pause(std::chrono::seconds d) override { record.pause(d); }
  bool isMaster() override { return master; }
  void trace(const std::string &t) override { record.trace(t); }
  void sysLog(int n) override { record.sysLog(n); }
  // PeerHost
  void exitProcess(int status) override { exits.push_back(status); }
  void sysLogText(int n, const std::string &insert) override { sysLogs.emplace_back(n, insert); }
  void sysLogNumbers(int n, const std::vector<int> &values) override {
    std::string insert;
    for (int v : values) insert += (insert.empty() ? "" : " ") + std::to_string(v);
    sysLogs.emplace_back(n, insert);
  }
  void postStatus() override { ++statusPosts; }
  void initRccp() override { ++rccpInits; }
  void verifyConfig() override { ++verifications; }
  void createCmdThread() override { ++cmdThreads; }
  void startEngine(bool first) override { engineStarts.push_back(first); }
  void queueEngineWork(int reason) override { engineWork.push_back(reason); }
  void updAutomation(bool on) override { automation.push_back(on); }
  void replicateAVN() override { ++avnWrites; }
  void refreshManagedResources() override { ++resourceRefreshes; }
  void createNewConfig() override { ++newConfigs; }
  void applyRequest(const char *body, size_t length) override {
    requests.emplace_back(body, length);
    if (central && forwardRequests) central->applyRequest(body, length);
  }
  void requestNotApplied(const char *body, size_t length) override {
    notApplied.emplace_back(body, length);
    if (central && forwardRequests) central->requestNotApplied(body, length);
  }
  bool requestUserFields() override { return false; }
  void refreshDORVActiveVersion() override {}
  void setTOLVAActiveVersion(uint32_t version) override {
    if (central) central->setTOLVAActiveVersion(version);
  }
  void setInMigration(bool on) override {
    if (central) central->setInMigration(on);
  }
  void setNewCfgInit(bool on) override {
    if (central) central->setNewCfgInit(on);
  }
  void endVerification() override {
    if (central) central->verification().setInVerify(false);
  }
  bool engineStarted() override { return central && central->getStarted(); }
  void engineRestarts() override {
    if (!central) return;
    central->setStarted(false);
    central->setKARVAutomation(false);
  }
  bool inSession() override { return true; }
  int32_t subscriberCount() override { return subscribers.load(); }
  void scheduleWork(WorkBlock *w) override {
    if (worker) worker->scheduleWork(w, false);
    else work.emplace_back(w);
  }
  void startTimer(TimeBlock *t) override {
    if (worker) worker->startTimer(t, false);
    else timers.push_back(t);
  }
  bool testTimer(TimeBlock *t, bool lock) override {
    if (worker) return worker->testTimer(t, lock);
    for (TimeBlock *q : timers)
      if (q == t) return true;
    return false;
  }
  void unLockTimer(TimeBlock *t) override {
    if (worker) worker->unLockTimer(t);
  }
  void cancelTimer(TimeBlock *t) override {
    if (worker) worker->cancelTimer(t, false);
    else std::erase(timers, t);
  }

  // Runs the queued orders (and those they queue) in order; answers their reasons.
  std::vector<int> runWork() {
    std::vector<int> reasons;
    while (!work.empty()) {
      WorkBlock *w = work.front().release();
      work.erase(work.begin());
      reasons.push_back(w->getReason());
      w->doWork();
    }
    return reasons;
  }
  bool hasSysLog(int n) const {
    for (const auto &[number, insert] : sysLogs)
      if (number == n) return true;
    return false;
  }

  RecordingProviderHost record;
  TOLVA *central = nullptr;
  bool master = false;
  std::atomic<int32_t> subscribers{1};
  Worker *worker = nullptr;  // when set, work and timers go to it
  std::vector<int> exits, engineWork;
  std::vector<std::pair<int, std::string>> sysLogs;
  std::vector<bool> engineStarts, automation;
  std::atomic<int> rccpInits{0}, verifications{0};
  int statusPosts = 0, cmdThreads = 0, avnWrites = 0, resourceRefreshes = 0, newConfigs = 0;
  // The request bodies applied and those ended without being applied; with
  // forwardRequests the central object applies them too.
  std::vector<std::string> requests, notApplied;
  bool forwardRequests = false;
  std::vector<std::unique_ptr<WorkBlock>> work;
  std::vector<TimeBlock *> timers;
};
