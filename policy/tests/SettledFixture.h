#pragma once
// The policy fixture with a world that answers every order: trees defined with the states
// their members report, each step run until nothing moves.
#include <memory>
#include <string>
#include <vector>

#include "policy/replay/WorldSimulator.h"
#include "policy/tests/PolicyFixture.h"

namespace policy_test {

class SettledFixture : public PolicyFixture {
 public:
  void begin(const std::vector<NodeConfig> &nodes, const std::vector<GroupConfig> &trees) {
    start(nodes);
    world = std::make_unique<WorldSimulator>(replay);
    for (const NodeConfig &node : nodes) {
      if (node.state == NODE_DOWN) world->nodeDown(node.name, false);
    }
    ASSERT_EQ(replay.syncTrees(trees), RC_OK);
    for (const GroupConfig &tree : trees) reportMembers(tree, *world);
    settle();
  }
  void settle() {
    world->runToQuiescence(40);
    EXPECT_TRUE(world->quiescent());
    EXPECT_EQ(world->violations(), std::vector<std::string>{});
  }
  void request(const char *group, RequestAction action) {
    Request r;
    r.action = action;
    ASSERT_EQ(replay.modifyAttrRequests(group, {r}), RC_OK);
  }

  using PolicyFixture::replay;
  using PolicyFixture::end;
  using PolicyFixture::var;
  std::unique_ptr<WorldSimulator> world;
};

// A member that reports Offline when it is made.
inline ResourceConfig down(ResourceConfig r) {
  r.state = WQT_OPSTATE_OFFLINE;
  return r;
}
// rg1 {app on the node}.
inline GroupConfig appGroup(std::uint32_t nominal, const std::string &node = "n1") {
  return {"rg1", nominal, {down(fixed("app", node))}};
}

}  // namespace policy_test
