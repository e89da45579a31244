// The central object's engine work against a test bridge: the first start with the engine
// file read under the node's root, a start whose program fails, later starts, stops, and
// the quorum and publishers told to the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "daemon/core/TOLVA.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "platform/base/NodePath.h"

namespace {

// Runs engine work items through the central object and checks which calls reach the bridge, in
// what order and with which arguments. The constructor makes a temporary directory the node's
// root, so the engine file a test writes there is the one a start reads. work() wraps a reason and
// its parameter in an item and hands it straight to doKARVWork.
class EngineWork : public ::testing::Test {
 protected:
  EngineWork() {
    // These two flags outlive the central object, so they are reset here; otherwise a test would
    // inherit a started engine from the one before it.
    sStarted = false;
    sKARVInitialized = false;
    gpTOLVA = &central;
    // The process id keeps test processes running at the same time apart.
    root = std::filesystem::temp_directory_path() / ("engine-work-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    setenv(dorv_base::NODE_ROOT_ENV, root.c_str(), 1);
    central.setLogicDeck("/TOLVA_LOGIC.DVS");
  }
  ~EngineWork() override {
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root);
    gpTOLVA = nullptr;
  }
  void work(int reason, workparm_t parm = {}) {
    ResWork item(&central, reason);
    item.parm = parm;
    central.doKARVWork(&item, false);
  }
  // No leading slash here: appending an absolute path with / would replace root instead of
  // extending it.
  void writeDeck(const std::string &bytes) { std::ofstream(root / "TOLVA_LOGIC.DVS", std::ios::binary) << bytes; }

  std::filesystem::path root;
  TOLVA central;
  ServedQueue served;
};

TEST_F(EngineWork, TheFirstStartRunsTheEngineFileAndDefinesTheCluster) {
  writeDeck("DECK");
  const zv_resource_handle_t handle{};
  auto *node = new Node(central.modelHost(), "n1", 1, 0x101, &handle, nullptr);
  node->its_Excluded = true;
  work(START_KARV, karvInt(true));
  // The file's program runs before the cluster is initialized and the engine started; nodes are
  // defined last, and the excluded one gets EXCLUDE_NODE after its definition.
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{EXECUTE_WORK_ITEM, INITIALIZE_CLUSTER, START_KARV, SET_QUORUM,
                                                       SET_SESSION, SET_PUBLISHER, DEFINE_NODE, EXCLUDE_NODE}));
  {
    std::lock_guard<std::mutex> guard(served.log->lock);
    EXPECT_EQ(served.log->args[0].b.l, 4) << "the whole file";
    EXPECT_EQ(served.log->publishers, std::vector<std::string>{"WQT"}) << "the default publisher";
  }
  EXPECT_TRUE(central.getStarted());
  EXPECT_TRUE(central.role().snapshot().karvReady);
  EXPECT_TRUE(node->isTouched());

  // Started and automating: a second start does nothing.
  const size_t calls = served.calls().size();
  work(START_KARV, karvInt(false));
  EXPECT_EQ(served.calls().size(), calls);
  node->inUse(false);
  node->deleteSelf();
}

TEST_F(EngineWork, AStartWhoseProgramFailsLeavesTheDaemonNotStarted) {
  writeDeck("BAD");
  served.setResult(EXECUTE_WORK_ITEM, RC_NOGO);
  work(START_KARV, karvInt(true));
  // The failed program ends the start at once: INITIALIZE_CLUSTER and START_KARV are not reached.
  EXPECT_EQ(served.calls(), std::vector<karv_calls_t>{EXECUTE_WORK_ITEM});
  EXPECT_FALSE(central.getStarted());
  EXPECT_FALSE(central.getKARVAutomation());
  EXPECT_EQ(served.queue.invokeKARV(START_KARV, true), RC_NOGO) << "every later call is refused";
}

TEST_F(EngineWork, AnUnreadableEngineFileStopsTheDaemon) {
  // The threadsafe style runs the test binary afresh for the dying child instead of continuing
  // from a bare fork, which matters when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(work(START_KARV, karvInt(true)), "");
}

TEST_F(EngineWork, StopsQuorumAndPublishers) {
  work(STOP_KARV, karvInt(false));
  EXPECT_TRUE(served.calls().empty()) << "a stop that is not forced, of an engine not started";
  EXPECT_FALSE(central.getStopping());

  // Started with false, the engine gets START_KARV alone, so this test needs no engine file.
  work(START_KARV, karvInt(false));
  work(STOP_KARV, karvInt(false));
  EXPECT_TRUE(central.getStopping());
  work(STOP_KARV, karvInt(true));
  // A stop that is not forced leaves the stopping state set; the forced one ends it.
  EXPECT_FALSE(central.getStopping());
  EXPECT_FALSE(central.getKARVAutomation());

  central.role().setOpQuorumState(HAS_QUORUM);
  work(SET_QUORUM);
  work(SET_QUORUM);
  work(SET_PUBLISHER, karvPtr(strdup("WQT,Console")));
  work(SET_PUBLISHER);
  // Eight work items give five calls: the first stop, the repeated quorum and the publisher item
  // without a list add none.
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{START_KARV, STOP_KARV, STOP_KARV, SET_QUORUM, SET_PUBLISHER}));
  std::lock_guard<std::mutex> guard(served.log->lock);
  // args runs parallel to the calls, so index 2 is the second STOP_KARV and index 3 is SET_QUORUM.
  EXPECT_EQ(served.log->args[2].a.l, 1) << "forced";
  EXPECT_EQ(served.log->args[3].a.l, 1) << "in quorum";
}

}  // namespace
