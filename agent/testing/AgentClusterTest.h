#pragma once
// Agent resource managers of one kind on the nodes of an in-process cluster, on a virtual
// clock: each node's control point joins its class's coordination group over in-process
// group services, and requests run to their completion. For the managers' tests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/VirtualClock.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/testing/SampleRM.h"

class RMACSessionV1;

namespace vek_agent_test {

// Waits, at most 10 seconds of real time, until the condition holds.
inline bool eventually(const std::function<bool()> &condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

template <class Rmcp>
class AgentClusterTest : public ::testing::Test {
 protected:
  struct Node {
    std::unique_ptr<Rmcp> rmcp;
    std::unique_ptr<dorv_rmf2v::RMAgVerUpd> verUpd;
  };

  AgentClusterTest(std::string clusterName, const dorv_rmf2v::RMVerUpdObject *objects, const char *className,
                   const char *suffix, uint64_t nodeIdBase)
      : clusterName_(std::move(clusterName)),
        objects_(objects),
        className_(className),
        suffix_(suffix),
        nodeIdBase_(nodeIdBase) {
    dorv_base::setProcessClock(&clock_);
  }
  ~AgentClusterTest() override {
    for (auto &node : nodes_) stopNode(node);
    dorv_base::setProcessClock(nullptr);
  }

  uint64_t nodeId(uint32_t number) const { return nodeIdBase_ + number; }

  void bringUp(uint32_t count) {
    for (uint32_t number = 1; number <= count; ++number) {
      nodes_.emplace_back();
      ASSERT_NO_FATAL_FAILURE(startNode(nodes_.back(), number, count));
    }
    for (auto &node : nodes_) ASSERT_TRUE(node.rmcp->waitForNodes(count - 1, std::chrono::seconds(10)));
  }

  // The manager of node `i` ends and starts again on its registry, as after a restart.
  void restartNode(size_t i) {
    stopNode(nodes_[i]);
    ASSERT_NO_FATAL_FAILURE(startNode(nodes_[i], static_cast<uint32_t>(i + 1), static_cast<uint32_t>(nodes_.size())));
  }

  // Every node reached the leader's committed version.
  void converge() {
    uint64_t version = nodes_[0].verUpd->updater().getCommittedVersion();
    for (auto &node : nodes_) ASSERT_TRUE(node.verUpd->waitCommitted(version, std::chrono::seconds(10)));
  }

  Rmcp &rmcp(size_t i) { return *nodes_[i].rmcp; }

  // Advances the virtual clock once the schedulers wait on it.
  void advance(std::chrono::seconds step) {
    ASSERT_TRUE(clock_.waitForWaiters(1, std::chrono::seconds(10)));
    clock_.advance(step);
  }

  void startNode(Node &node, uint32_t number, uint32_t count) {
    node.rmcp = std::make_unique<Rmcp>();
    dorv_rmf2v::RMNodeInfo info;
    info.nodeNumber = number;
    info.nodeId = nodeId(number);
    info.clusterName = clusterName_;
    info.registryFile = folder_.file(clusterName_ + std::to_string(number) + ".db");
    node.rmcp->setNodeInfo(info);
    node.rmcp->setGroupServices(services_.connect(number));
    node.rmcp->setSession(session_);
    ASSERT_EQ(node.rmcp->connectSubsystems(nullptr), 0);
    node.verUpd = std::make_unique<dorv_rmf2v::RMAgVerUpd>(objects_, 1, 1, node.rmcp.get(), clusterName_.c_str(),
                                                           node.rmcp->getController(), className_, count, suffix_);
    node.verUpd->start(-1);
    ASSERT_TRUE(node.verUpd->waitJoined(std::chrono::seconds(10)));
    ASSERT_NE(node.rmcp->getRccp(className_), nullptr);
    node.rmcp->startCallbackThread();
    node.rmcp->startCallbackThread();
    cluster_.add(node.rmcp.get());
  }
  void stopNode(Node &node) {
    if (!node.rmcp) return;
    cluster_.remove(node.rmcp->getNodeId());
    node.rmcp->cleanup();
    node.verUpd.reset();
    node.rmcp.reset();
  }

  dorv_base::VirtualClock clock_;
  RMACSessionV1 *session_ = nullptr;  // the platform session of every node's classes
  rmf_test::TempFolder folder_;
  dorv_gs::LocalGroupServices services_;
  dorv_rmf2v::RMLocalCluster cluster_;
  std::vector<Node> nodes_;

 private:
  std::string clusterName_;
  const dorv_rmf2v::RMVerUpdObject *objects_;
  const char *className_;
  const char *suffix_;
  uint64_t nodeIdBase_;
};

}  // namespace vek_agent_test
