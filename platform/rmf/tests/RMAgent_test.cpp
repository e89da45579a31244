// The agent framework on three nodes over in-process group services: the coordination
// group and its leader, start(-1) on a node alone, defines redirected to the leader and
// replicated to every node's registry with control points everywhere, online of a fixed
// resource run on its own node and completed from the scheduler, attribute changes,
// undefine, and a node that joins later getting the configuration.
#include <gtest/gtest.h>

#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/tests/SampleRM.h"

namespace rmf_test {
namespace {

enum AgentAttr : int32_t { aHandle = 0, aName = 1, aVariety = 2, aNodeIDs = 3, aType = 4, aDelay = 5 };

const RMPersAttrDefs kAgentResAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x3a, 2},
    {"NodeIDs", ZV_UINT64_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"ResourceType", ZV_UINT32, nullptr, nullptr, 0, 0x2b, 2},
    {"Delay", ZV_UINT32, nullptr, nullptr, 0, 0x0b, 2},
};
const RMPersAttrDefs kAgentClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x20, 2}};
const RMDynAttrDefs kAgentDynResAttrs[] = {{"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2}};
const uint8_t kAgentInvalid[] = {0x01};
const uint8_t kAgentRequired[] = {0x02};
const RMClassDef kAgentClassDef = {"Rmf.Agent", 0x3d, kAgentInvalid, kAgentRequired, nullptr, kAgentClassAttrs,
                                   1, kAgentResAttrs, 6, kSampleDynClassAttrs, 2, kAgentDynResAttrs, 1,
                                   nullptr, 0, nullptr, 0};
const RMVerUpdObject kAgentObjects[] = {{RM_VERUPD_CLASS, 1, &kAgentClassDef}};

std::mutex gOnlineMutex;
std::vector<uint64_t> gOnlineNodes;  // the nodes on which doOnline ran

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
  std::atomic<uint32_t> changes{0};

 private:
  RMScheduler::OperationId pending_ = 0;
};

class AgentRccp : public RMAgRccp {
 public:
  explicit AgentRccp(RMRmcpGbl *rmcp) : RMAgRccp(&kAgentClassDef, rmcp, 0) { createRCPs(); }
  RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values, uint32_t count) override {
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
};

class AgentRmcp : public RMRmcpGbl {
 public:
  AgentRmcp(uint32_t number, const std::string &file) : RMRmcpGbl("Rmf.AgentRM", 1) {
    RMNodeInfo info;
    info.nodeNumber = number;
    info.nodeId = 0xA000 + number;
    info.clusterName = "rmfc";
    info.registryFile = file;
    setNodeInfo(info);
  }
  RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (className && std::strcmp(className, "Rmf.Agent") == 0) return new AgentRccp(this);
    return RMRmcpGbl::createRCCP(className, error);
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
  AgentNode &bringUp(uint32_t number) {
    AgentNode node;
    node.rmcp = std::make_unique<AgentRmcp>(number, folder_.file("agent" + std::to_string(number) + ".db"));
    node.rmcp->setGroupServices(services_.connect(number));
    EXPECT_EQ(node.rmcp->connectSubsystems(nullptr), 0);
    node.verUpd = std::make_unique<RMAgVerUpd>(kAgentObjects, 1, 1, node.rmcp.get(), "rmfc",
                                               node.rmcp->getController(), "Rmf.Agent", 3, "-Agent");
    node.verUpd->start(-1);
    EXPECT_TRUE(node.verUpd->waitJoined(std::chrono::seconds(10)));
    EXPECT_GE(node.verUpd->start(-1), 0);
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

RMRequest agentDefine(const char *name, uint64_t fixedNode) {
  RMRequest r = request(RMRequestKind::DefineResource, "Rmf.Agent");
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(aName, ZV_CHAR_PTR, v);
  if (fixedNode) {
    zv_array_t *array = cu_new_array_1(1);
    array->elements[0].u64 = fixedNode;
    rm_attribute_value_t ids{};
    ids.attribute_id = aNodeIDs;
    ids.data_type = ZV_UINT64_ARRAY;
    ids.value.array = array;
    r.values.adopt(ids);
  }
  return r;
}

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
  RMRequest set = request(RMRequestKind::SetAttributeValues, "Rmf.Agent");
  set.handles = {h};
  zv_value_t delay{};
  delay.u32 = 9;
  set.values.add(aDelay, ZV_UINT32, delay);
  std::vector<RMAnswer> changed = run(*nodes_[2].rmcp, std::move(set));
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

  RMRequest undefine = request(RMRequestKind::UndefineResources, "Rmf.Agent");
  undefine.handles = {h};
  EXPECT_EQ(run(*nodes_[2].rmcp, std::move(undefine))[0].errorId(), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rccp(i).findRcpByHandle(&h), nullptr);
  uint64_t version = nodes_[0].verUpd->updater().getCommittedVersion();
  for (auto &node : nodes_) EXPECT_EQ(node.verUpd->updater().getCommittedVersion(), version);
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

}  // namespace
}  // namespace rmf_test
