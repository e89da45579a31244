// The agent framework on three nodes over in-process group services: the coordination
// group and its leader, start(-1) on a node alone, defines redirected to the leader and
// replicated to every node's registry with control points everywhere, online of a fixed
// resource run on its own node and completed from the scheduler, attribute changes,
// undefine, a node that joins later getting the configuration, the coordination
// object's waits for the group when it is destroyed or they time out, and requests that
// come after it is gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>

#include "platform/base/CErrorException.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/testing/AgentClass.h"

namespace rmf_test {
namespace {

std::mutex gOnlineMutex;
std::vector<uint64_t> gOnlineNodes;  // the nodes on which doOnline ran
std::vector<uint64_t> gCheckNodes;   // the nodes on which a node's check ran (under gOnlineMutex)

// Holds the threads that pass it while it is closed (each at most 20 s), counting them.
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    reached_ = 0;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!closed_) return;
    ++reached_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !closed_; });
  }
  bool waitReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return reached_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int reached_ = 0;
};
Gate gCheckGate;  // nodes' checks
Gate gApplyGate;  // new resources applied on a node (inside the group's delivery)

// A node's check: noted, and refused with the permission error when `refuse`.
void nodeCheck(RMRmcp *rmcp, bool refuse) {
  {
    std::lock_guard<std::mutex> lock(gOnlineMutex);
    gCheckNodes.push_back(rmcp->getNodeId());
  }
  gCheckGate.pass();
  if (refuse)
    throw dorv_base::CErrorException("nodeCheck", RMCommonError(RM_ERR_PERMISSION).release(), __LINE__, __FILE__,
                                     nullptr);
}

class AgentRcp : public RMAgRcp {
 public:
  using RMAgRcp::RMAgRcp;
  ~AgentRcp() override { static_cast<RMRmcpGbl *>(getRmcp())->getScheduler().removeOperation(pending_); }
  void doOnline(const zv_resource_handle_t *, uint32_t) override {
    {
      std::lock_guard<std::mutex> lock(gOnlineMutex);
      gOnlineNodes.push_back(getRmcp()->getNodeId());
    }
    setOpState(WQT_OPSTATE_PENDING_ONLINE);
    // Completed later, from the scheduler's thread.
    pending_ = static_cast<RMRmcpGbl *>(getRmcp())->getScheduler().addOperation(
        "StartCmd",
        [](void *self) {
          auto *rcp = static_cast<AgentRcp *>(self);
          rcp->setOpState(WQT_OPSTATE_ONLINE);
          rcp->opComplete(nullptr);
        },
        this, RMGetFutureTime(0, 0));
  }
  void chgResourceCommitted(const rm_attribute_value_t *, uint32_t count) override { changes += count; }
  // Its node refuses a Delay of 13.
  void validateSetResourceParmsOnNode(const rm_attribute_value_t *values, uint32_t count) override {
    nodeCheck(getRmcp(), count == 1 && values[0].attribute_id == aDelay && values[0].value.u32 == 13);
  }
  std::atomic<uint32_t> changes{0};

 private:
  RMScheduler::OperationId pending_ = 0;
};

class AgentRccp : public RMAgRccp {
 public:
  explicit AgentRccp(RMRmcpGbl *rmcp) : RMAgRccp(&kAgentClassDef, rmcp, 0) { createRCPs(); }
  RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values, uint32_t count) override {
    gApplyGate.pass();
    uint64_t node = 0;
    uint32_t type = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (values[i].attribute_id == aNodeIDs && values[i].value.array && values[i].value.array->element_count) {
        node = values[i].value.array->elements[0].u64;
      }
      if (values[i].attribute_id == aType) type = values[i].value.u32;
    }
    if (!cu_rsrc_is_fixed_1(handle)) node = 0;
    return new AgentRcp(handle, this, node, nullptr, type, 0, 1);
  }
  // The resource's node refuses a name that begins with "refused", and, unless forced,
  // the removal of an online resource whose name begins with "kept".
  void validateDefineOnNode(const rm_attribute_value_t *values, uint32_t count) override {
    nodeCheck(getRmcp(), nameBegins(RMAttrList(values, count), "refused"));
  }
  void validateUndefineOnNode(RMAgRcp &rcp, uint32_t options) override {
    rm_attribute_value_t name{};
    RMAttrList row;
    if (getAttributeValue(rcp.getResourceHandle(), aName, name)) row.adopt(name);
    nodeCheck(getRmcp(), options != 1 && rcp.getOpState() == WQT_OPSTATE_ONLINE && nameBegins(row, "kept"));
  }

 private:
  static bool nameBegins(const RMAttrList &values, const char *prefix) {
    const rm_attribute_value_t *name = values.find(aName);
    return name && name->value.text && std::strncmp(name->value.text, prefix, std::strlen(prefix)) == 0;
  }
};

struct AgentNode {
  std::unique_ptr<AgentRmcp> rmcp;
  std::unique_ptr<RMAgVerUpd> verUpd;
};

class AgentTest : public ::testing::Test {
 protected:
  ~AgentTest() override {
    for (auto &node : nodes_) stop(node);
  }
  // A node of the group; without coordination, a node whose class never has any.
  AgentNode &bringUp(uint32_t number, bool coordinated = true) {
    AgentNode node;
    node.rmcp = std::make_unique<AgentRmcp>(number, folder_.file("agent" + std::to_string(number) + ".db"), 0,
                                            [](RMRmcpGbl *rmcp) { return new AgentRccp(rmcp); });
    if (coordinated) {
      node.rmcp->setGroupServices(services_.connect(number));
      EXPECT_EQ(node.rmcp->connectSubsystems(nullptr), 0);
      node.verUpd = std::make_unique<RMAgVerUpd>(kAgentObjects, 1, 1, node.rmcp.get(), "rmfc",
                                                 node.rmcp->getController(), "Rmf.Agent", 3, "-Agent");
      node.verUpd->start(-1);
      EXPECT_TRUE(node.verUpd->waitJoined(std::chrono::seconds(10)));
      EXPECT_GE(node.verUpd->start(-1), 0);
    }
    node.rmcp->getRccp("Rmf.Agent");
    node.rmcp->startCallbackThread();
    node.rmcp->startCallbackThread();
    cluster_.add(node.rmcp.get());
    nodes_.push_back(std::move(node));
    return nodes_.back();
  }
  void stop(AgentNode &node) {
    if (!node.rmcp) return;
    cluster_.remove(node.rmcp->getNodeId());
    node.rmcp->cleanup();
    node.verUpd.reset();
    node.rmcp.reset();
  }
  RMRccp &rccp(size_t i) { return *nodes_[i].rmcp->findRccp("Rmf.Agent"); }
  // Every node reached the leader's committed version.
  void converge() {
    uint64_t version = nodes_[0].verUpd->updater().getCommittedVersion();
    for (auto &node : nodes_) ASSERT_TRUE(node.verUpd->waitCommitted(version, std::chrono::seconds(10)));
  }

  TempFolder folder_;
  dorv_gs::LocalGroupServices services_;
  RMLocalCluster cluster_;
  std::vector<AgentNode> nodes_;
};

zv_resource_handle_t defineAgentOk(RMRmcp &rmcp, const char *name) {
  std::vector<RMAnswer> answers = run(rmcp, agentDefine(name, 0));
  EXPECT_EQ(answers.size(), 1u);
  if (answers.size() != 1) return {};
  EXPECT_EQ(answers[0].errorId(), 0) << cu_get_errmsg_1(answers[0].error.get());
  return answers[0].handle;
}

TEST_F(AgentTest, ANodeAloneJoinsAndLeads) {
  AgentNode &node = bringUp(1);
  EXPECT_EQ(node.verUpd->start(-1), 0);
  EXPECT_TRUE(node.verUpd->isLeader());
  EXPECT_EQ(node.verUpd->getGroupLeaderNodeId(), node.rmcp->getNodeId());
  EXPECT_TRUE(node.verUpd->isMember(node.rmcp->getNodeId()));
  EXPECT_EQ(defineAgentOk(*node.rmcp, "solo").class_id, RMRccp::classIdOf("Rmf.Agent"));
}

TEST_F(AgentTest, DefinitionsReachEveryNodeAndOperationsRunWhereTheResourceIs) {
  for (uint32_t n = 1; n <= 3; ++n) bringUp(n);
  for (auto &node : nodes_) ASSERT_TRUE(node.rmcp->waitForNodes(2, std::chrono::seconds(10)));
  EXPECT_EQ(nodes_[2].verUpd->getGroupLeaderNodeId(), nodes_[0].rmcp->getNodeId());
  EXPECT_TRUE(nodes_[0].verUpd->isMember(0xA003));

  // Defined on node 2, which is not the leader: it runs on node 1 and reaches all three.
  std::vector<RMAnswer> defined = run(*nodes_[1].rmcp, agentDefine("fixed3", 0xA003));
  ASSERT_EQ(defined.size(), 1u);
  ASSERT_EQ(defined[0].errorId(), 0) << cu_get_errmsg_1(defined[0].error.get());
  zv_resource_handle_t h = defined[0].handle;
  EXPECT_TRUE(cu_rsrc_is_fixed_1(&h));
  converge();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(run(*nodes_[i].rmcp, request(RMRequestKind::EnumerateResources, "Rmf.Agent")).size(), 1u);
    ASSERT_NE(rccp(i).findRcpByHandle(&h), nullptr) << "node " << i + 1;
  }
  auto *local = static_cast<AgentRcp *>(rccp(2).findRcpByHandle(&h));
  EXPECT_TRUE(local->isLocal());
  EXPECT_FALSE(static_cast<AgentRcp *>(rccp(0).findRcpByHandle(&h))->isLocal());

  // Online asked of node 1 runs on node 3 and completes from its scheduler.
  gOnlineNodes.clear();
  std::vector<RMAnswer> online = run(*nodes_[0].rmcp, [&] {
    RMRequest r = request(RMRequestKind::Online, "Rmf.Agent");
    r.handles = {h};
    return r;
  }());
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online[0].errorId(), 0);
  EXPECT_EQ(gOnlineNodes, std::vector<uint64_t>{0xA003});
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_ONLINE);

  // A change made through node 3 is committed on every node.
  std::vector<RMAnswer> changed = run(*nodes_[2].rmcp, agentSetDelay(h, 9));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].errorId(), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<AgentRcp *>(rccp(i).findRcpByHandle(&h))->changes.load(), 1u);
    rm_attribute_value_t read{};
    ASSERT_TRUE(rccp(i).getAttributeValue(&h, aDelay, read));
    EXPECT_EQ(read.value.u32, 9u);
  }

  // Wrong type is the framework's answer; the class's rows are unchanged.
  RMRequest bad = agentDefine("bad", 0);
  zv_value_t text{};
  text.text = const_cast<char *>("x");
  bad.values.add(aDelay, ZV_CHAR_PTR, text);
  EXPECT_EQ(run(*nodes_[1].rmcp, std::move(bad))[0].errorId(), RM_ERR_WRONG_TYPE);

  EXPECT_EQ(run(*nodes_[2].rmcp, agentUndefine({h}))[0].errorId(), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rccp(i).findRcpByHandle(&h), nullptr);
  uint64_t version = nodes_[0].verUpd->updater().getCommittedVersion();
  for (auto &node : nodes_) EXPECT_EQ(node.verUpd->updater().getCommittedVersion(), version);
}

// The leader asks a fixed resource's node before it replicates a define, change or
// undefine of it, and its refusal leaves every node as it was; a node that is not in the
// group is not asked.
TEST_F(AgentTest, TheResourcesNodeChecksAChangeBeforeItReplicates) {
  for (uint32_t n = 1; n <= 3; ++n) bringUp(n);
  for (auto &node : nodes_) ASSERT_TRUE(node.rmcp->waitForNodes(2, std::chrono::seconds(10)));
  auto checkedOn = [] {
    std::lock_guard<std::mutex> lock(gOnlineMutex);
    std::vector<uint64_t> nodes;
    nodes.swap(gCheckNodes);
    return nodes;
  };
  auto resources = [&](size_t i) { return rccp(i).enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr); };
  checkedOn();

  // Through node 2 to the leader, node 1, which asks node 3; the question goes in parts.
  const std::string refusedName = "refused" + std::string(5000, 'r');
  std::vector<RMAnswer> refused = run(*nodes_[1].rmcp, agentDefine(refusedName.c_str(), 0xA003));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].errorId(), RM_ERR_PERMISSION);
  EXPECT_EQ(checkedOn(), std::vector<uint64_t>{0xA003});
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(resources(i), 0u) << i;

  std::vector<RMAnswer> defined = run(*nodes_[1].rmcp, agentDefine("kept3", 0xA003));
  ASSERT_EQ(defined[0].errorId(), 0);
  const zv_resource_handle_t h = defined[0].handle;
  const zv_resource_handle_t floating = defineAgentOk(*nodes_[0].rmcp, "floating");
  EXPECT_EQ(checkedOn(), std::vector<uint64_t>{0xA003});  // a floating resource has no node to ask
  converge();

  EXPECT_EQ(run(*nodes_[2].rmcp, agentSetDelay(h, 13))[0].errorId(), RM_ERR_PERMISSION);
  converge();
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<AgentRcp *>(rccp(i).findRcpByHandle(&h))->changes.load(), 0u) << i;

  // Online on node 3: an undefine keeps it and removes the other; forced, it goes too.
  RMRequest online = request(RMRequestKind::Online, "Rmf.Agent");
  online.handles = {h};
  ASSERT_EQ(run(*nodes_[0].rmcp, std::move(online))[0].errorId(), 0);
  std::vector<RMAnswer> removed = run(*nodes_[1].rmcp, agentUndefine({h, floating}));
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].errorId(), RM_ERR_PERMISSION);
  EXPECT_EQ(RMKeyOf(removed[0].handle), RMKeyOf(h));
  EXPECT_EQ(removed[1].errorId(), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(resources(i), 1u) << i;
  EXPECT_EQ(run(*nodes_[1].rmcp, agentUndefine({h}, 1))[0].errorId(), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(resources(i), 0u) << i;

  // Node 3 left: its resources are defined without asking it.
  stop(nodes_[2]);
  checkedOn();
  std::vector<RMAnswer> unasked = run(*nodes_[0].rmcp, agentDefine("refused-but-away", 0xA003));
  EXPECT_EQ(unasked[0].errorId(), 0);
  EXPECT_TRUE(checkedOn().empty());
}

TEST_F(AgentTest, ANodeThatJoinsLaterGetsTheConfiguration) {
  bringUp(1);
  zv_resource_handle_t first = defineAgentOk(*nodes_[0].rmcp, "before-join");
  // A definition longer than one group message, so change and configuration go in parts.
  std::string longName(5000, 'n');
  zv_resource_handle_t large = defineAgentOk(*nodes_[0].rmcp, longName.c_str());
  AgentNode &late = bringUp(2);
  // The configuration arrives after the join.
  converge();
  EXPECT_EQ(run(*late.rmcp, request(RMRequestKind::EnumerateResources, "Rmf.Agent")).size(), 2u);
  EXPECT_NE(late.rmcp->findRccp("Rmf.Agent")->findRcpByHandle(&first), nullptr);
  rm_attribute_value_t name{};
  ASSERT_TRUE(late.rmcp->findRccp("Rmf.Agent")->getAttributeValue(&large, aName, name));
  EXPECT_EQ(std::string(name.value.text), longName);
  cu_free_attribute_values_1(&name, 1);
}

// True once `condition` holds, polled for at most 10 s.
template <class Condition>
bool eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  return condition();
}

// A define held in the check of its resource's node while the leader's coordination
// object is destroyed ends with an error and defines nothing, and the destruction waits
// until the define let the object go: node 1 leads and asks node 2, then node 2 leads
// and checks the define itself.
TEST_F(AgentTest, DestroyingTheCoordinationEndsTheRequestsThatWaitForIt) {
  bringUp(1);
  bringUp(2);
  ASSERT_TRUE(nodes_[0].rmcp->waitForNodes(1, std::chrono::seconds(10)));
  for (size_t leader : {0u, 1u}) {
    SCOPED_TRACE(leader);
    AgentNode &node = nodes_[leader];
    ASSERT_TRUE(eventually([&] { return node.verUpd->isLeader(); }));
    gCheckGate.close();
    auto define = std::async(std::launch::async, [&] { return run(*node.rmcp, agentDefine("held", 0xA002)); });
    ASSERT_TRUE(gCheckGate.waitReached());
    auto destroy = std::async(std::launch::async, [&] { node.verUpd.reset(); });
    EXPECT_TRUE(eventually([&] { return node.rmcp->findCoordination("Rmf.Agent") == nullptr; }));
    gCheckGate.open();
    std::vector<RMAnswer> answers = define.get();
    destroy.get();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].errorId(), 0);
    EXPECT_EQ(rccp(leader).enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr), 0u);
  }
}

// Once a class's coordination object is gone, a define, change or undefine on that node
// is refused as not ready and its registry stays as it was; a class that never had
// coordination serves its node alone.
TEST_F(AgentTest, RequestsAfterTheCoordinationEndedAreNotReady) {
  struct Case {
    bool coordinated;
    int32_t errorId;
  };
  for (const Case &c : {Case{true, RM_ERR_RM_NOT_READY}, Case{false, 0}}) {
    SCOPED_TRACE(c.coordinated);
    AgentNode &node = bringUp(c.coordinated ? 1 : 2, c.coordinated);
    RMRmcp &rmcp = *node.rmcp;
    RMRccp &agents = *rmcp.findRccp("Rmf.Agent");
    const zv_resource_handle_t kept = defineAgentOk(rmcp, "kept");
    node.verUpd.reset();

    std::vector<RMAnswer> defined = run(rmcp, agentDefine("late", 0));
    std::vector<RMAnswer> changed = run(rmcp, agentSetDelay(kept, 7));
    rm_attribute_value_t read{};
    const bool hasDelay = agents.getAttributeValue(&kept, aDelay, read);
    std::vector<RMAnswer> undefined = run(rmcp, agentUndefine({kept}));

    for (const auto *answers : {&defined, &changed, &undefined}) {
      ASSERT_EQ(answers->size(), 1u);
      EXPECT_EQ(answers->front().errorId(), c.errorId);
    }
    EXPECT_EQ(hasDelay && read.value.u32 == 7, !c.coordinated);
    if (hasDelay) cu_free_attribute_values_1(&read, 1);
    // "kept" stays alone, or "late" took its place.
    EXPECT_EQ(agents.enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr), 1u);
    EXPECT_EQ(agents.findRcpByHandle(&kept) != nullptr, c.coordinated);
  }
}

// A change not delivered within its bound fails with ETIMEDOUT and its outcome that
// comes later is dropped, while the next change gets its own; a change waiting when its
// coordination object is destroyed fails with ECANCELED.
TEST_F(AgentTest, AChangeFailsWhenItWaitsPastItsBoundOrItsCoordination) {
  AgentNode &node = bringUp(1);
  const uint32_t classNumber = node.verUpd->classNumberOf(&kAgentClassDef);
  uint64_t nextId = 1;
  auto errnoOfNewRow = [&](std::chrono::milliseconds bound) {
    zv_resource_handle_t h{};
    cu_make_rsrc_hndl_1(RMRccp::classIdOf("Rmf.Agent"), 1, 0xA001, nextId++, &h);
    RMAttrList row;
    zv_value_t name{};
    name.text = const_cast<char *>("direct");
    row.add(aName, ZV_CHAR_PTR, name);
    try {
      node.verUpd->replicate([&](RMVerUpd &u) { u.addResource(classNumber, &h, row.data(), row.count()); }, bound);
    } catch (const RMOperError &e) {
      return e.getErrno();
    }
    return 0;
  };
  auto resources = [&] { return rccp(0).enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr); };
  const uint64_t before = node.verUpd->updater().getCommittedVersion();

  gApplyGate.close();
  EXPECT_EQ(errnoOfNewRow(std::chrono::milliseconds(1)), ETIMEDOUT);
  ASSERT_TRUE(gApplyGate.waitReached());
  gApplyGate.open();
  ASSERT_TRUE(node.verUpd->waitCommitted(before + 1, std::chrono::seconds(10)));
  EXPECT_EQ(errnoOfNewRow(std::chrono::seconds(10)), 0);
  EXPECT_EQ(resources(), 2u);

  gApplyGate.close();
  auto held = std::async(std::launch::async, [&] { return errnoOfNewRow(std::chrono::seconds(20)); });
  ASSERT_TRUE(gApplyGate.waitReached());
  auto destroy = std::async(std::launch::async, [&] { node.verUpd.reset(); });
  EXPECT_EQ(held.get(), ECANCELED);
  gApplyGate.open();
  destroy.get();
}

}  // namespace
}  // namespace rmf_test
