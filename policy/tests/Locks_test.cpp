// Configuration locks of trees: all or nothing over several trees, several holders of one
// tree, and what a locked tree is not given meanwhile.
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

class Locks : public PolicyFixture {
 protected:
  // rg1, rg2 and rg3, each {appN on n1} reported Offline; only rg3 nominally online.
  void define() {
    start();
    std::vector<GroupConfig> trees;
    for (int n = 1; n <= 3; ++n)
      trees.push_back({"rg" + std::to_string(n), n == 3 ? 1u : 2u, {fixed("app" + std::to_string(n), "n1")}});
    ASSERT_EQ(replay.syncTrees(trees), RC_OK);
    for (const char *app : {"app1", "app2", "app3"}) ASSERT_EQ(replay.reportState(app, WQT_OPSTATE_OFFLINE), RC_OK);
    ASSERT_EQ(orders(), Strings{on("app3")});
    ASSERT_EQ(replay.reportState("app3", WQT_OPSTATE_ONLINE), RC_OK);
    ASSERT_EQ(orders(), Strings{});
  }
  void startRg1() {
    Request start;
    ASSERT_EQ(replay.modifyAttrRequests("rg1", {start}), RC_OK);
  }
  // The lock as the last evaluation left it.
  void expectLock(const char *group, std::uint32_t status, std::uint32_t count) {
    EXPECT_EQ(var(group, "lock/status"), status) << group;
    EXPECT_EQ(var(group, "lock/count"), count) << group;
    EXPECT_EQ(var(group, "request/lock") != 0, count != 0) << group;
  }
};

TEST_F(Locks, ATreeThatIsActiveLeavesEveryTreeOfTheCallUnlocked) {
  define();
  EXPECT_EQ(replay.lockTrees({"rg1", "rg2", "rg3"}), RC_NOGO);
  EXPECT_EQ(orders(), Strings{});
  for (const char *group : {"rg1", "rg2", "rg3"}) expectLock(group, 0, 0);
  EXPECT_EQ(replay.lockTrees({"rg1", "rg2"}), RC_OK);
  expectLock("rg1", 1, 1);
  expectLock("rg2", 1, 1);
  EXPECT_EQ(orders(), Strings{});
}

TEST_F(Locks, TwoHoldersKeepTheTreeLockedUntilTheSecondUnlocks) {
  define();
  ASSERT_EQ(replay.lockTrees({"rg1"}), RC_OK);
  ASSERT_EQ(replay.lockTrees({"rg1"}), RC_OK);
  expectLock("rg1", 1, 2);
  startRg1();
  EXPECT_EQ(orders(), Strings{}) << "nothing of a locked tree is placed or ordered";
  EXPECT_NE(var("rg1", "status/binding"), 2u);
  ASSERT_EQ(replay.unlockTrees({"rg1"}), RC_OK);
  EXPECT_EQ(orders(), Strings{});
  expectLock("rg1", 1, 1);
  ASSERT_EQ(replay.unlockTrees({"rg1"}), RC_OK);
  EXPECT_EQ(orders(), Strings{on("app1")});
  expectLock("rg1", 0, 0);
}

}  // namespace
}  // namespace policy_test
