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
#include "Ninvel/testing/TestRequests.h"
#include "agent/testing/AgentClusterTest.h"
#include "platform/base/VirtualClock.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/testing/SampleRM.h"

namespace ninvel_test {

using namespace dorv_rmf2v;
using namespace vek_ninvel;

inline constexpr uint64_t nodeIdOf(uint32_t number) { return 0xA000 + number; }

using vek_agent_test::eventually;

class NinvelClusterTest : public vek_agent_test::AgentClusterTest<NinvelRmcp> {
 protected:
  NinvelClusterTest() : AgentClusterTest("ninvelc", TestClassObjects, TEST_CLASS_NAME, "-Test", 0xA000) {}

  TestRcp *rcp(size_t i, const zv_resource_handle_t &h) {
    return static_cast<TestRcp *>(nodes_[i].rmcp->findRccp(TEST_CLASS_NAME)->findRcpByHandle(&h));
  }
};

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
