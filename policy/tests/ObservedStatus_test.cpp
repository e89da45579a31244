// The observed status of a fixed resource, one rule per value: for every combination of
// its node's state, its report and what the policy holds against it, exactly one value,
// and the evaluation settles.
#include "policy/tests/PolicyFixture.h"

#include "engine/model/ZelResource.h"

namespace policy_test {
namespace {

enum class Node { Up, Suspended, Gone };

struct Case {
  Node node;
  wqt_opstate_t reported;
  std::uint32_t failed;      // "policy/failed": a start failed for good
  std::uint32_t stopFailed;  // "policy/stopFailed": a stop failed for good
  std::uint32_t observed;
};

using ObservedStatus = PolicyFixture;

TEST_F(ObservedStatus, EachInputGivesOneValue) {
  const Case cases[] = {
      {Node::Up, WQT_OPSTATE_ONLINE, 0, 0, 512},
      {Node::Up, WQT_OPSTATE_OFFLINE, 0, 0, 4},
      {Node::Up, WQT_OPSTATE_FAILED_OFFLINE, 0, 0, 8},
      {Node::Up, WQT_OPSTATE_PENDING_ONLINE, 0, 0, 256},
      {Node::Up, WQT_OPSTATE_PENDING_OFFLINE, 0, 0, 4096},
      {Node::Up, WQT_OPSTATE_UNKNOWN, 0, 0, 1},
      {Node::Up, WQT_OPSTATE_OFFLINE, 1, 0, 8},
      {Node::Up, WQT_OPSTATE_ONLINE, 1, 0, 512},  // running again: the failure is forgotten
      {Node::Up, WQT_OPSTATE_ONLINE, 0, 1, 2048},
      {Node::Up, WQT_OPSTATE_OFFLINE, 0, 1, 4},  // down at last: the stop failure is forgotten
      {Node::Up, WQT_OPSTATE_FAILED_OFFLINE, 0, 1, 8},
      {Node::Suspended, WQT_OPSTATE_ONLINE, 0, 0, 1},
      {Node::Gone, WQT_OPSTATE_ONLINE, 0, 0, 2},
      {Node::Gone, WQT_OPSTATE_OFFLINE, 1, 1, 2},
  };
  start();
  ASSERT_EQ(replay.syncTrees({{"rg1", 2, {fixed("app", "n1")}}}), RC_OK);
  end();
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "node " << static_cast<int>(c.node) << " reported " << c.reported
                                      << " failed " << c.failed << " stopFailed " << c.stopFailed);
    ASSERT_EQ(replay.setSuspended("n1", c.node == Node::Suspended), RC_OK);
    ASSERT_EQ(replay.reportNodeState("n1", c.node == Node::Up ? NODE_UP : NODE_DOWN), RC_OK);
    ASSERT_EQ(replay.reportState("app", c.reported), RC_OK);
    replay.resource("app")->setVarInt("policy/failed", c.failed);
    replay.resource("app")->setVarInt("policy/stopFailed", c.stopFailed);
    end();
    EXPECT_EQ(var("app", "status/observed"), c.observed);
  }
}

}  // namespace
}  // namespace policy_test
