#pragma once
// Test resource managers on the nodes of an in-process cluster, on a virtual clock: each
// node's control point joins the class's coordination group over in-process group
// services, and requests run to their completion.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Ninvel/NinvelRmcp.h"
#include "Ninvel/TestClassDef.h"
#include "Ninvel/TestRcp.h"
#include "platform/base/VirtualClock.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/tests/SampleRM.h"

namespace ninvel_test {

using namespace dorv_rmf2v;
using namespace vek_ninvel;

inline constexpr uint64_t nodeIdOf(uint32_t number) { return 0xA000 + number; }

struct NinvelNode {
  std::unique_ptr<NinvelRmcp> rmcp;
  std::unique_ptr<RMAgVerUpd> verUpd;
};

// Waits, at most 10 seconds of real time, until the condition holds.
inline bool eventually(const std::function<bool()> &condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class NinvelClusterTest : public ::testing::Test {
 protected:
  NinvelClusterTest() { dorv_base::setProcessClock(&clock_); }
  ~NinvelClusterTest() override {
    for (auto &node : nodes_) {
      cluster_.remove(node.rmcp->getNodeId());
      node.rmcp->cleanup();
      node.verUpd.reset();
      node.rmcp.reset();
    }
    dorv_base::setProcessClock(nullptr);
  }

  void bringUp(uint32_t count) {
    for (uint32_t number = 1; number <= count; ++number) {
      NinvelNode node;
      node.rmcp = std::make_unique<NinvelRmcp>();
      RMNodeInfo info;
      info.nodeNumber = number;
      info.nodeId = nodeIdOf(number);
      info.clusterName = "ninvelc";
      info.registryFile = folder_.file("ninvel" + std::to_string(number) + ".db");
      node.rmcp->setNodeInfo(info);
      node.rmcp->setGroupServices(services_.connect(number));
      node.rmcp->setSession(session_);
      ASSERT_EQ(node.rmcp->connectSubsystems(nullptr), 0);
      node.verUpd = std::make_unique<RMAgVerUpd>(TestClassObjects, 1, 1, node.rmcp.get(), "ninvelc",
                                                 node.rmcp->getController(), TEST_CLASS_NAME, count, "-Test");
      node.verUpd->start(-1);
      ASSERT_TRUE(node.verUpd->waitJoined(std::chrono::seconds(10)));
      ASSERT_NE(node.rmcp->getRccp(TEST_CLASS_NAME), nullptr);
      node.rmcp->startCallbackThread();
      node.rmcp->startCallbackThread();
      cluster_.add(node.rmcp.get());
      nodes_.push_back(std::move(node));
    }
    for (auto &node : nodes_) ASSERT_TRUE(node.rmcp->waitForNodes(count - 1, std::chrono::seconds(10)));
  }

  // Every node reached the leader's committed version.
  void converge() {
    uint64_t version = nodes_[0].verUpd->updater().getCommittedVersion();
    for (auto &node : nodes_) ASSERT_TRUE(node.verUpd->waitCommitted(version, std::chrono::seconds(10)));
  }

  NinvelRmcp &rmcp(size_t i) { return *nodes_[i].rmcp; }
  TestRcp *rcp(size_t i, const zv_resource_handle_t &h) {
    return static_cast<TestRcp *>(nodes_[i].rmcp->findRccp(TEST_CLASS_NAME)->findRcpByHandle(&h));
  }

  // Advances the virtual clock once the schedulers wait on it.
  void advance(std::chrono::seconds step) {
    ASSERT_TRUE(clock_.waitForWaiters(1, std::chrono::seconds(10)));
    clock_.advance(step);
  }

  dorv_base::VirtualClock clock_;
  RMACSessionV1 *session_ = nullptr;  // the platform session of every node's class
  rmf_test::TempFolder folder_;
  dorv_gs::LocalGroupServices services_;
  RMLocalCluster cluster_;
  std::vector<NinvelNode> nodes_;
};

// Request builders.
inline RMRequest testRequest(RMRequestKind kind) {
  RMRequest r;
  r.kind = kind;
  r.className = TEST_CLASS_NAME;
  return r;
}
inline void addU32(RMRequest &r, int32_t id, uint32_t value) {
  zv_value_t v{};
  v.u32 = value;
  r.values.add(id, ZV_UINT32, v);
}
inline RMRequest defineTest(const char *name, uint64_t fixedNode = 0) {
  RMRequest r = testRequest(RMRequestKind::DefineResource);
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(TA_NAME, ZV_CHAR_PTR, v);
  if (fixedNode) {
    zv_array_t *array = cu_new_array_1(1);
    array->elements[0].u64 = fixedNode;
    rm_attribute_value_t ids{};
    ids.attribute_id = TA_NODE_IDS;
    ids.data_type = ZV_UINT64_ARRAY;
    ids.value.array = array;
    r.values.adopt(ids);
  }
  return r;
}
inline RMRequest onHandle(RMRequestKind kind, const zv_resource_handle_t &h) {
  RMRequest r = testRequest(kind);
  r.handles = {h};
  return r;
}
inline RMRequest action(const zv_resource_handle_t &h, int32_t actionId, zv_structured_data_t *input = nullptr) {
  RMRequest r = onHandle(RMRequestKind::InvokeAction, h);
  r.actionId = actionId;
  r.input.reset(input);
  return r;
}

// The error id of the single answer of a request.
inline int32_t errorOf(RMRmcp &rmcp, RMRequest r) {
  std::vector<RMAnswer> answers = rmf_test::run(rmcp, std::move(r));
  EXPECT_EQ(answers.size(), 1u);
  return answers.empty() ? -1 : answers[0].errorId();
}

}  // namespace ninvel_test
