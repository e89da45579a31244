// The agent framework across partitions, heals and restarts, on the nodes of an in-process
// peer domain whose nodes are all up in group services: a define, change or undefine
// commits only on a side with quorum and while more than half of the domain's nodes run
// the class's manager; a node of a losing side rejoins its class group at the heal and
// takes the winners' rows; a manager that starts with older rows takes the group's newer
// ones, and a group founded by such a manager commits nothing until it holds a majority.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/testing/AgentClass.h"

namespace rmf_test {
namespace {

class PlainAgentRccp : public RMAgRccp {
 public:
  explicit PlainAgentRccp(RMRmcpGbl *rmcp) : RMAgRccp(&kAgentClassDef, rmcp, 0) { createRCPs(); }
  RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *, uint32_t) override {
    uint64_t node = 0;
    cu_get_resource_node_id_1(handle, &node);
    return new RMAgRcp(handle, this, node, nullptr, 0, 0, 1);
  }
};

class AgentPartitionTest : public ::testing::Test {
 protected:
  struct Node {
    std::unique_ptr<AgentRmcp> rmcp;
    std::unique_ptr<RMAgVerUpd> verUpd;
  };

  void domainOf(uint32_t nodes) {
    domainNodes_ = nodes;
    for (uint32_t n = 1; n <= nodes; ++n) services_.nodeUp(n);
  }
  ~AgentPartitionTest() override {
    for (auto &[number, node] : nodes_) stopManager(number);
  }

  // Starts the manager of node `number` on its registry (kept from an earlier start).
  void startManager(uint32_t number) {
    Node &node = nodes_[number];
    node.rmcp = std::make_unique<AgentRmcp>(number, folder_.file(registryPrefix_ + std::to_string(number) + ".db"),
                                            domainNodes_, [](RMRmcpGbl *rmcp) { return new PlainAgentRccp(rmcp); });
    node.rmcp->setGroupServices(services_.connect(number));
    ASSERT_EQ(node.rmcp->connectSubsystems(nullptr), 0);
    node.verUpd = std::make_unique<RMAgVerUpd>(kAgentObjects, 1, 1, node.rmcp.get(), "rmfc",
                                               node.rmcp->getController(), "Rmf.Agent", domainNodes_, "-Agent");
    node.verUpd->start(-1);
    ASSERT_TRUE(node.verUpd->waitJoined(std::chrono::seconds(10)));
    ASSERT_NE(node.rmcp->getRccp("Rmf.Agent"), nullptr);
    node.rmcp->startCallbackThread();
    cluster_.add(node.rmcp.get());
  }
  void stopManager(uint32_t number) {
    Node &node = nodes_[number];
    if (!node.rmcp) return;
    cluster_.remove(node.rmcp->getNodeId());
    node.rmcp->cleanup();
    node.verUpd.reset();
    node.rmcp.reset();
  }

  RMRmcp &rmcp(uint32_t number) { return *nodes_.at(number).rmcp; }
  RMAgVerUpd &verUpd(uint32_t number) { return *nodes_.at(number).verUpd; }
  int32_t errorOf(uint32_t number, RMRequest request) {
    std::vector<RMAnswer> answers = run(rmcp(number), std::move(request));
    return answers.empty() ? -1 : answers.front().errorId();
  }
  zv_resource_handle_t defined(uint32_t number, const char *name) {
    std::vector<RMAnswer> answers = run(rmcp(number), agentDefine(name, 0));
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.empty() ? -1 : answers.front().errorId(), 0) << name;
    return answers.empty() ? zv_resource_handle_t{} : answers.front().handle;
  }
  // The names of the rows of node `number`'s registry.
  std::set<std::string> rowsOf(uint32_t number) {
    std::set<std::string> names;
    RMRccp *rccp = rmcp(number).findRccp("Rmf.Agent");
    std::vector<zv_resource_handle_t> handles;
    rccp->enumerateRcps(
        [](RMRcp *rcp, void *arg) {
          static_cast<std::vector<zv_resource_handle_t> *>(arg)->push_back(*rcp->getResourceHandle());
          return 1;
        },
        &handles);
    for (const zv_resource_handle_t &h : handles) {
      rm_attribute_value_t name{};
      if (!rccp->getAttributeValue(&h, aName, name)) continue;
      names.insert(name.value.text);
      cu_free_attribute_values_1(&name, 1);
    }
    return names;
  }
  // Waits, at most 10 s, until node `number` learnt whether its side has quorum.
  bool waitQuorum(uint32_t number, bool quorum) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rmcp(number).hasQuorum() != quorum && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return rmcp(number).hasQuorum() == quorum;
  }
  // Every running manager reached the highest committed version.
  void converge() {
    uint64_t version = 0;
    for (auto &[number, node] : nodes_)
      if (node.verUpd) version = std::max(version, node.verUpd->updater().getCommittedVersion());
    for (auto &[number, node] : nodes_) {
      if (!node.verUpd) continue;
      ASSERT_TRUE(node.verUpd->waitCommitted(version, std::chrono::seconds(10))) << number;
    }
  }

  TempFolder folder_;
  dorv_gs::LocalGroupServices services_;
  RMLocalCluster cluster_;
  uint32_t domainNodes_ = 0;
  std::string registryPrefix_ = "agent";
  std::map<uint32_t, Node> nodes_;
};

// Which side of a partition may make a change: the side with quorum only; a change refused
// leaves the registry of the refusing node as it was.
TEST_F(AgentPartitionTest, OnlyTheSideWithQuorumCommitsAChange) {
  struct Case {
    const char *what;
    std::vector<std::vector<dorv_gs::NodeNumber>> sides;
    uint32_t through;
    int32_t errorId;
  };
  const Case cases[] = {
      {"two of three", {{1, 2}, {3}}, 2, 0},
      {"one of three", {{1, 2}, {3}}, 3, RM_ERR_NO_QUORUM},
      {"two of four", {{1, 2}, {3, 4}}, 1, RM_ERR_NO_QUORUM},
      {"the other two of four", {{1, 2}, {3, 4}}, 4, RM_ERR_NO_QUORUM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t domain = c.sides.size() == 2 && c.sides[1].size() == 2 ? 4 : 3;
    nodes_.clear();
    registryPrefix_ = c.what;
    domainOf(domain);
    for (uint32_t n = 1; n <= domain; ++n) startManager(n);
    const zv_resource_handle_t kept = defined(1, "kept");
    converge();
    ASSERT_TRUE(services_.partition(c.sides));
    ASSERT_TRUE(waitQuorum(c.through, c.errorId == 0));
    const uint64_t before = verUpd(c.through).updater().getCommittedVersion();
    const int32_t changes[] = {errorOf(c.through, agentDefine("new", 0)), errorOf(c.through, agentSetDelay(kept, 5)),
                               errorOf(c.through, agentUndefine({kept}))};
    for (int32_t error : changes) EXPECT_EQ(error, c.errorId);
    if (c.errorId != 0) {
      EXPECT_EQ(verUpd(c.through).updater().getCommittedVersion(), before);
      EXPECT_EQ(rowsOf(c.through), std::set<std::string>{"kept"});
    }
    services_.heal();
    for (uint32_t n = 1; n <= domain; ++n) stopManager(n);
    for (uint32_t n = 1; n <= domain; ++n) services_.nodeDown(n);
  }
}

// At the heal the losing side's group dissolves: its manager rejoins, drops nothing the
// winners committed and keeps nothing they removed, and serves changes again.
TEST_F(AgentPartitionTest, TheLosingSideTakesTheWinnersRowsAtTheHeal) {
  domainOf(3);
  for (uint32_t n = 1; n <= 3; ++n) startManager(n);
  const zv_resource_handle_t gone = defined(1, "gone");
  defined(1, "stays");
  converge();
  ASSERT_TRUE(services_.partition({{1, 2}, {3}}));
  ASSERT_TRUE(waitQuorum(3, false));
  defined(2, "made-apart");
  EXPECT_EQ(errorOf(1, agentUndefine({gone})), 0);
  EXPECT_EQ(errorOf(3, agentDefine("lone", 0)), RM_ERR_NO_QUORUM);
  EXPECT_EQ(services_.heal(), std::vector<dorv_gs::NodeNumber>{3});
  ASSERT_TRUE(verUpd(3).waitJoined(std::chrono::seconds(10)));
  converge();
  const std::set<std::string> winners = {"stays", "made-apart"};
  for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(rowsOf(n), winners) << n;
  defined(3, "after-heal");
  converge();
  for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(rowsOf(n).count("after-heal"), 1u) << n;
}

// A manager restarted with older rows founds the group alone: it commits nothing while it
// holds no majority of the domain, and takes the newer rows of the next manager that joins.
TEST_F(AgentPartitionTest, AManagerWithOlderRowsTakesTheGroupsNewerOnes) {
  domainOf(3);
  for (uint32_t n = 1; n <= 3; ++n) startManager(n);
  const zv_resource_handle_t early = defined(1, "early");
  converge();
  stopManager(3);
  defined(1, "while-away");
  EXPECT_EQ(errorOf(2, agentUndefine({early})), 0);
  converge();
  stopManager(1);
  stopManager(2);

  startManager(3);
  EXPECT_EQ(rowsOf(3), std::set<std::string>{"early"});
  EXPECT_EQ(errorOf(3, agentDefine("alone", 0)), RM_ERR_FEW_MANAGERS);
  startManager(1);
  converge();
  for (uint32_t n : {1u, 3u}) EXPECT_EQ(rowsOf(n), std::set<std::string>{"while-away"}) << n;
  defined(3, "together");
  converge();
  EXPECT_EQ(rowsOf(1).count("together"), 1u);
}

}  // namespace
}  // namespace rmf_test
