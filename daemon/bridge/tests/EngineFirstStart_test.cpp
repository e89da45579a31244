// The master's first engine start as the daemon runs it: the bridge its start-up factory
// makes, served by the engine queue, and the engine file the build encodes, read under the
// node's root. A file the engine refuses leaves the daemon up and not automating.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "daemon/bridge/tests/BridgeWorld.h"
#include "daemon/core/EngineBridgeStart.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Root.h"
#include "daemon/peer/QuorumTypes.h"
#include "platform/base/NodePath.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/testing/RecordingLink.h"

namespace {

// A member whose orders pass their checks, so that they are sent.
class SentResource : public Resource {
 public:
  using Resource::Resource;
  bool isActionValid(Action *) override { return true; }
};

constexpr const char *DECK = "/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS";

class EngineFirstStart : public ::testing::Test {
 protected:
  EngineFirstStart() {
    sStarted = false;
    sKARVInitialized = false;
    world.bridge.reset();  // the daemon's own bridge takes the process's engine
    root = std::filesystem::temp_directory_path() / ("first-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "usr/sbin/dorv/bin");
    setenv(dorv_base::NODE_ROOT_ENV, root.c_str(), 1);
    world.central.setLogicDeck(DECK);
    world.central.role().setEngineReady(false);  // as on a master that takes over
  }
  ~EngineFirstStart() override {
    if (server.joinable()) stop();
    gpKARVQ = nullptr;
    // The engine goes with the queue's bridge: no tree is defined to it any longer, so the
    // model's teardown can destroy every group.
    for (ResBase *tree : world.central.snapshot(LISTROOT)) static_cast<Root *>(tree)->setDefinedToKARV(false);
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root);
  }
  // The queue thread as the daemon runs it: the bridge from the factory (or one whose lines
  // are recorded), then the queue served; the first start queued once the queue is active.
  // `central` false leaves the central object's check of the orders out.
  void start(bool recorded = false, bool central = true) {
    gpKARVQ = &queue;
    queue.setCentralObject(central ? &world.central : nullptr);
    server = std::thread([this, recorded] {
      queue.serve(recorded ? std::make_unique<TOLVA_KARV>(&world.daemon) : makeEngineBridge(world.central, nullptr));
    });
    ASSERT_TRUE(waitFor([this] { return queue.enabled(); }));
    auto *first = new ResWork(&world.central, START_KARV);
    first->parm.b = true;
    queue.enqueue(first, false);
  }
  // Ends the queue after its work: the engine is then read on this thread.
  void stop() {
    queue.stopQueue();
    server.join();
  }
  // How often a recorded bridge wrote `line`.
  long logged(const std::string &line) {
    std::lock_guard<std::mutex> guard(world.daemon.mutex);
    return std::count(world.daemon.lines.begin(), world.daemon.lines.end(), line);
  }
  ZelResource *engine(ResBase *object) {
    if (gpKARV == nullptr) return nullptr;
    std::unique_ptr<char[]> name(TOLVA_KARV::getName(object));
    return gpKARV->facade()->findResource(name.get());
  }

  BridgeWorld world{false};
  std::filesystem::path root;
  KARVQ queue{[this] { return world.central.getLogicDeckLoaded(); }};
  std::thread server;
};

TEST_F(EngineFirstStart, DefinesTheClusterEveryNodeWithItsExclusionAndEveryValidTree) {
  std::filesystem::create_symlink(ENGINE_FILE, root / "usr/sbin/dorv/bin/TOLVA_LOGIC.DVS");
  Node *n1 = world.node(1), *n2 = world.node(2);
  n2->its_Excluded = true;
  RG *rg1 = world.group("rg1");
  rg1->addAllowedNode(n1);
  world.fixed("db", n1, rg1);
  RG *rg2 = world.group("rg2");
  rg2->addAllowedNode(n2);
  world.fixed("web", n2, rg2);
  RG *nowhere = world.group("nowhere");  // no node allowed: its tree is not valid
  world.fixed("lost", n1, nowhere);
  ASSERT_FALSE(nowhere->getRoot()->isValid());
  start();
  ASSERT_TRUE(waitFor([this] { return world.central.role().snapshot().karvReady; }));
  // A tree defined later on a command thread, inline: the loaded file spares it any wait.
  int pauses = 0;
  queue.setPause([&pauses](unsigned) { ++pauses; });
  RG *later = world.group("later");
  later->addAllowedNode(n1);
  world.fixed("app", n1, later);
  later->getRoot()->informKARV(queue);
  EXPECT_EQ(pauses, 0);
  stop();

  EXPECT_TRUE(world.central.getStarted());
  EXPECT_TRUE(world.central.getKARVAutomation());
  EXPECT_TRUE(world.central.getLogicDeckLoaded());
  ASSERT_NE(gpKARV, nullptr);
  EXPECT_NE(gpKARV->facade()->findResource("Cluster"), nullptr);
  for (Node *n : {n1, n2}) {
    EXPECT_TRUE(n->isTouched()) << n->rsrcName;
    ZelResource *defined = engine(n);
    ASSERT_NE(defined, nullptr) << n->rsrcName;
    EXPECT_EQ(defined->getVarInt("node/excluded"), n == n2 ? 1 : 0) << n->rsrcName;
  }
  for (RG *group : {rg1, rg2, later}) {
    EXPECT_TRUE(group->getRoot()->isDefinedToKARV()) << group->rsrcName;
    EXPECT_NE(engine(group), nullptr) << group->rsrcName;
  }
  EXPECT_FALSE(nowhere->getRoot()->isDefinedToKARV());
  EXPECT_EQ(engine(nowhere), nullptr);
  EXPECT_EQ(queue.invokeKARV(START_KARV, true), RC_OK) << "the queue serves the engine";
}

TEST_F(EngineFirstStart, AFileTheEngineRefusesLeavesTheDaemonUpAndNotAutomating) {
  std::ofstream(root / "usr/sbin/dorv/bin/TOLVA_LOGIC.DVS", std::ios::binary) << "not an engine file";
  Node *n1 = world.node(1);
  RG *rg1 = world.group("rg1");
  world.fixed("db", n1, rg1);
  start();
  ASSERT_TRUE(waitFor([this] { return world.central.getLogicDeckLoaded(); }));
  stop();

  EXPECT_FALSE(world.central.getStarted());
  EXPECT_FALSE(world.central.getKARVAutomation());
  EXPECT_FALSE(world.central.role().snapshot().karvReady);
  EXPECT_FALSE(n1->isTouched());
  EXPECT_FALSE(rg1->getRoot()->isDefinedToKARV());
  EXPECT_EQ(gpKARV->facade()->findResource("Cluster"), nullptr);
  EXPECT_EQ(queue.invokeKARV(START_KARV, true), RC_NOGO) << "every later engine call is refused";
}

// A group nominally online: the engine orders its member online, the daemon's check refuses
// the order, and the queue settles with nothing sent and the group as the engine sees it.
TEST_F(EngineFirstStart, TheOrdersForANominallyOnlineGroupAreRefusedAndTheQueueSettles) {
  std::filesystem::create_symlink(ENGINE_FILE, root / "usr/sbin/dorv/bin/TOLVA_LOGIC.DVS");
  world.central.role().setOpQuorumState(HAS_QUORUM);
  Node *n1 = world.node(1);
  n1->NodeState = NODE_UP;
  RG *rg1 = world.group("rg1", 0, WQT_OPSTATE_ONLINE);
  rg1->addAllowedNode(n1);
  Resource *db = world.fixed("db", n1, rg1);
  db->setState(WQT_OPSTATE_OFFLINE);
  start(true);
  queue.enqueue(new ResWork(n1, REPORT_STATE), false);  // the node up makes its resources reportable
  queue.enqueue(new ResWork(db, REPORT_STATE), false);
  ASSERT_TRUE(waitFor([this] { return queue.served().items >= 3; }));
  stop();

  EXPECT_EQ(logged("   Ordered Online:: db/Fixed/VEK.App/n1"), 1);
  // The refusal leaves the order outstanding in the engine, which orders nothing again.
  EXPECT_EQ(logged("RejectAction: Nothing reported for code: 2"), 1);
  EXPECT_EQ(db->getResState(), WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(rg1->getRGState(), WQT_OPSTATE_PENDING_ONLINE);
}

// While the queue thread waits for the engine, a member changes twice: one report goes to the
// engine, of the newer state; a second start of a started engine does nothing.
TEST_F(EngineFirstStart, TwoStatesBeforeTheReportRunsGiveOneReportOfTheSecond) {
  std::filesystem::create_symlink(ENGINE_FILE, root / "usr/sbin/dorv/bin/TOLVA_LOGIC.DVS");
  Node *n1 = world.node(1);
  n1->NodeState = NODE_UP;
  RG *rg1 = world.group("rg1");
  rg1->addAllowedNode(n1);
  Resource *db = world.fixed("db", n1, rg1);
  start(true);
  queue.enqueue(new ResWork(n1, REPORT_STATE), false);
  ASSERT_TRUE(waitFor([this] { return queue.served().items >= 2; }));

  Zel_KARVE *engine = TOLVA_KARV::current()->facade();
  ASSERT_EQ(engine->ObtainLock(1), 0);  // the next batch waits for the engine
  auto *publishers = new ResWork(&world.central, SET_PUBLISHER);
  publishers->parm.vp = strdup("WQT");
  queue.enqueue(publishers, false);
  ASSERT_TRUE(waitFor([this] { return queue.pending() == 0; }));
  db->setState(WQT_OPSTATE_ONLINE);
  db->setState(WQT_OPSTATE_FAILED_OFFLINE);
  auto *again = new ResWork(&world.central, START_KARV);
  again->parm.b = false;
  queue.enqueue(again, false);
  EXPECT_EQ(queue.pending(), 2u) << "one report and the start";
  ASSERT_EQ(engine->ReleaseLock(), 0);
  ASSERT_TRUE(waitFor([this] { return queue.served().items >= 5; }));
  stop();

  EXPECT_EQ(logged("ReportState: State is : Failed_Offline"), 1);
  EXPECT_EQ(logged("ReportState: State is : Online"), 0);
  EXPECT_EQ(logged("*** TOLVA_KARV Started ***"), 1);
}

// A member's online is out when the WQT session is lost: it goes back to the engine as
// accepted and its late answer is dropped. Nothing is ordered while the session is lost;
// once it returns, the member still offline, the engine orders the online again and it is
// sent.
TEST_F(EngineFirstStart, AnOnlineOutWhenTheSessionIsLostIsOrderedAgainOnceItReturns) {
  std::filesystem::create_symlink(ENGINE_FILE, root / "usr/sbin/dorv/bin/TOLVA_LOGIC.DVS");
  auto owned = std::make_unique<dorv_wqt::RecordingLink>();
  dorv_wqt::RecordingLink *link = owned.get();
  auto session = std::make_unique<RMACSessionV1>(std::move(owned));
  session->startDispatchThread();
  gpRMACSession = session.get();
  world.central.role().setOpQuorumState(HAS_QUORUM);
  Node *n1 = world.node(1);
  n1->NodeState = NODE_UP;
  RG *rg1 = world.group("rg1", 0, WQT_OPSTATE_ONLINE);
  rg1->addAllowedNode(n1);
  Resource *db = world.fixed<SentResource>("db", n1, rg1);
  db->setState(WQT_OPSTATE_OFFLINE);
  start(true, false);
  queue.enqueue(new ResWork(n1, REPORT_STATE), false);
  queue.enqueue(new ResWork(db, REPORT_STATE), false);
  ASSERT_TRUE(waitFor([&] { return link->count() == 1; })) << "the online is sent";
  EXPECT_EQ(link->request(0).kind, dorv_wqt::WqtRequestKind::Online);

  auto session_ = [this](bool in) {
    world.central.setInSession(in);
    const unsigned long before = queue.served().items;
    queue.enqueue(new ResWork(&world.central, SET_SESSION), false);
    ASSERT_TRUE(waitFor([&] { return queue.served().items > before; }));
  };
  session_(false);
  EXPECT_EQ(db->its_pAction, nullptr) << "handed back";
  // The late answer is dropped: its callback ends, and with it its reference on the member.
  const unsigned references = db->getRefCt();
  link->answer(0, 0);
  ASSERT_TRUE(waitFor([&] { return db->getRefCt() == references - 1; }));
  EXPECT_EQ(link->count(), 1u) << "nothing is sent while the session is lost";
  session_(true);
  ASSERT_TRUE(waitFor([&] { return link->count() == 2; })) << "the online is sent again";
  EXPECT_EQ(link->request(1).kind, dorv_wqt::WqtRequestKind::Online);
  link->answer(1, 0);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(db->its_Lock);
    return db->its_pAction == nullptr;
  })) << "the second online's answer reaches the engine";
  stop();
  gpRMACSession = nullptr;
  session.reset();

  EXPECT_EQ(logged("   Ordered Online:: db/Fixed/VEK.App/n1"), 2);
  EXPECT_EQ(logged("ReturnAction: Return code 0x0 from whatever TOLVA called!"), 2)
      << "the return of the loss, then the second online's";
}

}  // namespace
