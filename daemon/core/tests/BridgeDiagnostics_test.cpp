// The engine bridge as the daemon's source of diagnostic reports: reports by name and by
// object reach request 777's answer, a refused work item answers nothing, and the orders a
// work item leaves go to the engine queue's checks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/model/Action.h"
#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/BridgeDiagnostics.h"
#include "daemon/core/internal/DiagnosticsRequest.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/support/DaemonGlobals.h"

namespace {

class QuietHost : public BridgeHost {
 public:
  void log(const char *) override {}
  void eventlog(const char *) override {}
  void clusterIsEmpty(uint32_t) override {}
};

class BridgeDiagnosticsTest : public ::testing::Test {
 protected:
  BridgeDiagnosticsTest() { installBridgeDiagnostics(&bridge); }
  ~BridgeDiagnosticsTest() override { installBridgeDiagnostics(nullptr); }

  std::vector<std::string> ask(const std::string &query) {
    std::vector<std::string> replies;
    DiagnosticsContext context;
    context.isMaster = true;
    context.engineReady = true;
    context.findByHandle = [](const zv_resource_handle_t &) { return nullptr; };
    context.reply = [&](const std::string &piece) { replies.push_back(piece); };
    answerDiagnostics(context, query.data(), static_cast<int>(query.size()));
    return replies;
  }

  QuietHost host;
  TOLVA_KARV bridge{&host};
};

// An engine without its program knows no resource yet.
TEST_F(BridgeDiagnosticsTest, ReportsComeFromTheEngine) {
  EXPECT_EQ(ask("Cluster/vars"), (std::vector<std::string>{"Query resource [Cluster/vars]\n",
                                                           "Resource: Cluster\n\n  Not loaded into the KARVE.\n"}));
  EXPECT_EQ(engineDiagnostics().forName(std::string(256, 'n')), "Resource name longer than 255 charcaters!\n");
  EXPECT_EQ(engineDiagnostics().forObject(nullptr), "Null resource passed as a parameter!\n");
}

TEST_F(BridgeDiagnosticsTest, ARefusedWorkItemAnswersNothingAndAnUninstalledBridgeIsNotAsked) {
  const std::vector<unsigned char> tooShort(8, 0);
  std::string reply = "old";
  EXPECT_EQ(engineDiagnostics().executeWorkitem(tooShort.data(), static_cast<uint32_t>(tooShort.size()), reply),
            RC_NOGO);
  EXPECT_EQ(reply, "");
  installBridgeDiagnostics(nullptr);
  EXPECT_EQ(engineDiagnostics().forName("Cluster/all"), DIAGNOSTICS_NOT_SET_UP);
}

// A source whose bridge is gone is not asked.
TEST(BridgeDiagnostics, ABridgeThatIsGoneIsNotAsked) {
  QuietHost host;
  auto bridge = std::make_unique<TOLVA_KARV>(&host);
  installBridgeDiagnostics(bridge.get());
  EXPECT_EQ(engineDiagnostics().forName("Cluster"), "Resource: Cluster\n\n  Not loaded into the KARVE.\n");
  bridge.reset();
  EXPECT_EQ(engineDiagnostics().forName("Cluster"), DIAGNOSTICS_NOT_SET_UP);
  EXPECT_EQ(engineDiagnostics().forObject(nullptr), DIAGNOSTICS_NOT_SET_UP);
  std::string reply;
  const unsigned char bytes[32] = {};
  EXPECT_EQ(engineDiagnostics().executeWorkitem(bytes, sizeof bytes, reply), RC_NOGO);
  installBridgeDiagnostics(nullptr);
}

// The central object whose check comes first: it notes each order's target and refuses it,
// handing it back to the engine.
class OrderProbe : public ResBase {
 public:
  explicit OrderProbe(ModelHost *host) : ResBase(host) {}
  bool isActionValid(Action *action) override {
    targets.push_back(action->getTarget());
    return ResBase::isActionValid(action);
  }
  std::vector<ResBase *> targets;
};

// A group nominally online of one fixed member on one node, known to the bridge but not yet
// to the engine: the next work item's run defines it, and the engine orders the member online.
class WorkItemOrders : public ::testing::Test {
 protected:
  static constexpr wqt_resource_class_id_t APP_CLASS = 0x40, GROUP_CLASS = 0x10, MGDRSRC_CLASS = 0x11;

  WorkItemOrders() {
    gpTOLVA = &central;
    gActiveTOLVA_VN = 0x01020007;
    central.mapInsert(APP_CLASS, &appClass);
    central.mapInsert("VEK.App", &appClass);
    const zv_resource_handle_t nodeHandle = handle(0x21, 1);
    node = new Node(central.modelHost(), "n1", 1, 0x101, &nodeHandle, nullptr);
    node->NodeState = NODE_UP;
    const zv_resource_handle_t groupHandle = handle(GROUP_CLASS, 1);
    ModelBuilder(central.modelHost())
        .createRGObj(&groupHandle, nullptr, "rg1", 0, 0, WQT_OPSTATE_ONLINE, nullptr, group, nullptr, nullptr, nullptr,
                     false);
    group->addAllowedNode(node);
    const zv_resource_handle_t real = handle(APP_CLASS, 2, node->getNodeID());
    const zv_resource_handle_t definition = handle(MGDRSRC_CLASS, 2);
    auto *found = new Resource(central.modelHost(), nullptr, &definition, &real, 1, &appClass, RESOURCE, nullptr,
                               false, ANYPOLICY, nullptr, nullptr);
    found->setName("db");
    found->setNode(node);
    node->addResource(found);
    ModelBuilder(central.modelHost())
        .createRsrcObj(&definition, group->rsrcName, &real, 1, RESOURCE, nullptr, group, ANYPOLICY, nullptr, nullptr,
                       found, member, false);
    member->setState(WQT_OPSTATE_OFFLINE);
  }
  ~WorkItemOrders() override {
    if (server.joinable()) stop();
    installBridgeDiagnostics(nullptr);
    // The engine goes with the queue's bridge: no tree is defined to it any longer, so the
    // model's teardown can destroy the group.
    queue.reset();
    gpKARVQ = nullptr;
    for (ResBase *tree : central.snapshot(LISTROOT)) static_cast<Root *>(tree)->setDefinedToKARV(false);
    undefineModel(central, nullptr);
    node->deleteSelf();
    gpTOLVA = nullptr;
  }
  static zv_resource_handle_t handle(wqt_resource_class_id_t classId, uint32_t serial, uint64_t onNode = 0) {
    zv_resource_handle_t h{};
    cu_make_rsrc_hndl_1(classId, onNode != 0 ? 1 : 0, onNode, serial, &h);
    return h;
  }
  static std::vector<unsigned char> engineFile() {
    std::ifstream in(ENGINE_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The engine started as the daemon starts it, with the node defined and the group made
  // known to the bridge, then served by the queue as gpKARVQ with the probe's check first.
  void serveStartedEngine() {
    auto made = std::make_unique<TOLVA_KARV>(&host);
    bridge = made.get();
    std::vector<unsigned char> file = engineFile();
    ASSERT_EQ(bridge->executeWorkitem(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr, nullptr),
              RC_OK);
    ASSERT_EQ(bridge->initializeCluster(), RC_OK);
    ASSERT_EQ(bridge->beginSequence(), RC_OK);
    ASSERT_EQ(bridge->startKARV(), RC_OK);
    ASSERT_EQ(bridge->setQuorum(true, false), RC_OK);
    ASSERT_EQ(bridge->setSession(true), RC_OK);
    ASSERT_EQ(bridge->defineNode(node), RC_OK);
    std::list<void *> none;
    ASSERT_EQ(bridge->endSequence(&none), RC_OK);
    ASSERT_TRUE(none.empty());
    ASSERT_EQ(bridge->defineResource(group), RC_OK);
    gpKARVQ = queue.get();
    queue->setCentralObject(&probe);
    server = std::thread([this, owned = std::move(made)]() mutable { queue->serve(std::move(owned)); });
    ASSERT_TRUE(waitFor([this] { return queue->enabled(); }));
    installBridgeDiagnostics(bridge);
  }
  void stop() {
    queue->stopQueue();
    server.join();
  }

  TOLVA central;
  ClassInfo appClass{APP_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  Node *node = nullptr;
  RG *group = nullptr;
  Resource *member = nullptr;
  OrderProbe probe{&central.modelHost()};
  QuietHost host;
  TOLVA_KARV *bridge = nullptr;
  std::unique_ptr<KARVQ> queue = std::make_unique<KARVQ>();
  std::thread server;
};

TEST_F(WorkItemOrders, TheOrdersAWorkItemLeavesGoToTheQueuesChecks) {
  serveStartedEngine();
  std::vector<unsigned char> item = engineFile();
  std::string reply;
  EXPECT_EQ(engineDiagnostics().executeWorkitem(item.data(), static_cast<uint32_t>(item.size()), reply), RC_OK);
  EXPECT_EQ(probe.targets, std::vector<ResBase *>{member}) << "the member's online order, checked once";
  EXPECT_EQ(queue->served().batches, 0u) << "checked on the calling thread, not left for the queue";
  stop();
}

}  // namespace
