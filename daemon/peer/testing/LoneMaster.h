#pragma once
// The master of a group of one, as the update controller sees it: updates commit locally,
// nothing is sent, and published states are counted.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

#include "daemon/peer/UpdCtlHost.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"
#include "platform/registry/store/RMVerUpd.h"

namespace peer_test {

struct LoneMaster : UpdCtlHost, dorv_rmf2v::RMVerUpdHost {
  LoneMaster(const std::string &db, const dorv_rmf2v::RMVerUpdObject *objects, uint32_t count)
      : tree(db), updater(objects, count, this, "cluster") {}
  bool isMaster() override { return true; }
  bool updAllowed(bool) override { return true; }
  bool replicationError() override { return false; }
  uint32_t myNodeNum() override { return 1; }
  void sendMsg(std::unique_ptr<Message>) override { ADD_FAILURE() << "a lone master sends nothing"; }
  void sendState(uint64_t) override { ++states; }
  bool holdJoinsIfAlone() override { return true; }
  void allowJoin() override {}
  void schedule(WorkBlock *) override {}
  // As the daemon's host: the worker thread the process names (gpTimerWorkerThread).
  bool onWorkerThread() override {
    return gpTimerWorkerThread != nullptr && pthread_equal(gpTimerWorkerThread->threadId(), pthread_self());
  }
  std::string oldConfigPath() override { return ""; }
  std::string clusterName() override { return "cluster"; }
  void trace(const std::string &) override {}
  dorv_rmf::RMTree *getTree() override { return &tree; }
  dorv_rmf2v::RMApplyObserver *getApplyObserver() override { return nullptr; }

  dorv_rmf::RMTree tree;
  dorv_rmf2v::RMVerUpd updater;
  std::atomic<int> states{0};
};

}  // namespace peer_test
