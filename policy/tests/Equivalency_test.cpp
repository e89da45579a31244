// An equivalency selects, it does not own: of its controllable members the binder chooses
// one for a dependent, and the others are left as they are.
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;
using Equivalency = PolicyFixture;

TEST_F(Equivalency, ItsMembersThatTheBinderDoesNotChooseAreNotStopped) {
  start({{"n1"}, {"n2"}});
  GroupConfig rg1{"rg1", 1, {floating("f", {"n1", "n2"})}};
  ResourceConfig member("m", ResourceType::Fixed, {"n1"});
  member.state = WQT_OPSTATE_ONLINE;
  rg1.outside = {member, member};
  rg1.outside[1].nodes = {"n2"};
  rg1.equivalencies = {{"eqv", {"m@n1", "m@n2"}}};
  rg1.relationships = {{"f", Relation::DEPENDSON, {"eqv"}}};
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  for (const char *constituent : {"f@n1", "f@n2"}) ASSERT_EQ(replay.reportState(constituent, WQT_OPSTATE_OFFLINE), RC_OK);
  EXPECT_EQ(orders(), Strings{on("f@n1")});
  EXPECT_EQ(var("m@n1", "status/binding"), 2u);
  EXPECT_EQ(var("m@n2", "status/binding"), 4u) << "not chosen";
  EXPECT_EQ(var("m@n2", "status/observed"), 512u);
  ASSERT_EQ(replay.reportState("f@n1", WQT_OPSTATE_ONLINE), RC_OK);
  EXPECT_EQ(orders(), Strings{});
}

}  // namespace
}  // namespace policy_test
