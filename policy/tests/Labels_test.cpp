// The status labels operators read, each family a table over its inputs, and the facts
// that only the diagnostics print.
#include <functional>

#include "policy/tests/SettledFixture.h"

namespace policy_test {
namespace {

// Declared early because Step takes a Labels, and the table entries use Step before any test runs.
class Labels;
using Step = std::function<void(Labels &)>;

// The three labels of one object. A case lists only the objects it has something to say about.
struct Expected {
  const char *object;
  std::uint32_t compound, automation, startable;
};

// One row: the trees are brought up on the nodes, the step is run if there is one, and the labels
// are read.
struct LabelCase {
  const char *name;
  std::vector<NodeConfig> nodes;
  std::vector<GroupConfig> trees;
  Step step;
  bool settled;  // the step runs until nothing moves; else one sequence ends
  std::vector<Expected> labels;
};

// GoogleTest finds this by argument lookup and prints the row's name in failures; without it the
// row would appear as raw bytes.
void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }

// The steps are lambdas outside the class, so they can reach only its public members.
class Labels : public SettledFixture {};
class LabelTable : public Labels, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelTable, EachFamilyHasOneValueByPrecedence) {
  const LabelCase &c = GetParam();
  begin(c.nodes, c.trees);
  if (c.step) c.step(*this);
  // Settling would run past labels that last only while an order is in progress, such as the 16 of
  // "starting".
  if (c.settled)
    settle();
  else
    end();
  for (const Expected &e : c.labels) {
    EXPECT_EQ(var(e.object, "status/compound"), e.compound) << e.object;
    EXPECT_EQ(var(e.object, "status/automation"), e.automation) << e.object;
    EXPECT_EQ(var(e.object, "status/startable"), e.startable) << e.object;
  }
}

const std::vector<NodeConfig> oneNode = {{"n1"}};
const std::vector<NodeConfig> twoNodes = {{"n1"}, {"n2"}};

// The group is nominally offline, so nic is labelled without any start or stop going on.
GroupConfig withNic() {
  GroupConfig rg1 = appGroup(2);
  rg1.resources.push_back(interface("nic", "n1"));
  return rg1;
}

// Compound 64 means the state is the wanted one, whichever that is: "online and wanted" and
// "stopped" both give it. A group does not simply copy its member. With the order just sent, app
// has automation 8 and rg1 still 4; once app is pending, both have 16. After a refusal app has 2
// and 32 while rg1 stays at 8 and 4.
const LabelCase labelCases[] = {
    {"online and wanted", oneNode, {appGroup(1)}, nullptr, true, {{"app", 64, 4, 1}, {"rg1", 64, 4, 1}}},
    {"an online outstanding", oneNode, {appGroup(2)}, [](Labels &l) { l.request("rg1", REQUEST_START); }, false,
     {{"app", 16, 8, 1}, {"rg1", 8, 4, 1}}},
    {"starting", oneNode, {appGroup(2)},
     [](Labels &l) {
       l.request("rg1", REQUEST_START);
       // The order has to be out before it can be accepted.
       l.end();
       ASSERT_EQ(l.replay.returnAction(ACCEPTED_RC, "app", ACT_SEND_ONLINE), RC_OK);
       ASSERT_EQ(l.replay.reportState("app", WQT_OPSTATE_PENDING_ONLINE), RC_OK);
     },
     false, {{"app", 16, 16, 1}, {"rg1", 16, 16, 1}}},
    {"failed for good", oneNode, {appGroup(1)},
     [](Labels &l) {
       // Makes the policy's restart fail too, so the case settles in the failure instead of
       // recovering from it.
       l.world->configure("app", {.failOnStart = true});
       // The simulated state is set along with the report, so settle() continues from the state
       // the policy was told.
       l.world->setState("app", WQT_OPSTATE_FAILED_OFFLINE);
       ASSERT_EQ(l.replay.reportState("app", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
     },
     true, {{"app", 1, 64, 2}, {"rg1", 1, 64, 1}}},
    {"refused", oneNode, {appGroup(2)},
     [](Labels &l) {
       l.request("rg1", REQUEST_START);
       l.end();
       ASSERT_EQ(l.replay.rejectAction(NOT_IN_QUORUM_RC, "app", ACT_SEND_ONLINE), RC_OK);
     },
     false, {{"app", 2, 32, 1}, {"rg1", 8, 4, 1}}},
    {"a locked tree", oneNode, {appGroup(2)}, [](Labels &l) { ASSERT_EQ(l.replay.lockTree("rg1"), RC_OK); }, true,
     {{"app", 4, 4, 4}}},
    {"uncontrollable", oneNode, {withNic()}, nullptr, true, {{"nic", 4, 4, 2}, {"app", 64, 4, 1}}},
    {"its node gone", twoNodes, {appGroup(1)},
     [](Labels &l) {
       l.world->nodeDown("n1");
       // The loss is worked through first; what resumeNode() changes is settled by the case
       // itself.
       l.settle();
       l.world->resumeNode("n1");
     },
     true, {{"app", 1, 2, 4}}},
    {"wanted but waiting for quorum", oneNode, {appGroup(2)},
     [](Labels &l) {
       // Quorum goes before the request is made, so there is no order to be refused. That is why
       // app reads 8 and 4 here, not the 2 and 32 of "refused".
       ASSERT_EQ(l.replay.setQuorum(false, false), RC_OK);
       l.request("rg1", REQUEST_START);
     },
     true, {{"app", 8, 4, 1}, {"rg1", 8, 4, 1}}},
    {"stopped", oneNode, {appGroup(1)}, [](Labels &l) { l.request("rg1", REQUEST_STOP); }, true,
     {{"app", 64, 4, 1}, {"rg1", 64, 4, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LabelTable, ::testing::ValuesIn(labelCases));

// ip has a single node but is still an aggregate. Being nominally offline, it stays still while
// its health changes.
TEST_F(Labels, AnAggregatesHealthFollowsWhatItsManagerReports) {
  GroupConfig rg1{"rg1", 2, {down(floating("ip", {"n1"}))}};
  begin(oneNode, {rg1});
  // SYSTEMGONE and UNKNOWN share the label 10, and UNDEFINED gives 0. NORMAL comes again at the
  // end to show that the label returns to 20 and no earlier value sticks.
  const std::pair<wqt_healthstate_t, std::uint32_t> cases[] = {
      {WQT_HEALTHSTATE_NORMAL, 20},  {WQT_HEALTHSTATE_WARNING, 30},  {WQT_HEALTHSTATE_MINOR, 40},
      {WQT_HEALTHSTATE_CRITICAL, 50}, {WQT_HEALTHSTATE_FATAL, 60},   {WQT_HEALTHSTATE_SYSTEMGONE, 10},
      {WQT_HEALTHSTATE_UNKNOWN, 10}, {WQT_HEALTHSTATE_UNDEFINED, 0}, {WQT_HEALTHSTATE_NORMAL, 20}};
  for (const auto &[health, label] : cases) {
    ASSERT_EQ(replay.setResHealthState("ip", health), RC_OK);
    end();
    EXPECT_EQ(var("ip", "status/health"), label) << health;
  }
  // A name that does not exist also reads 0, so an expected 0 does not prove that the object is
  // there.
  EXPECT_EQ(var("app", "status/health"), 0u) << "no such object";
}

TEST_F(Labels, TheDiagnosticsFactsFollowNodesMembershipsAndForceDown) {
  GroupConfig rgA{"rgA", 1, {down(fixed("a", "n1"))}};
  rgA.relationships = {{"rgA", Relation::FORCEDOWN, {"rgB"}}};
  GroupConfig rgB{"rgB", 1, {down(fixed("b", "n2"))}};
  // m belongs to no group; b reaches it only through the equivalency it depends on.
  rgB.outside = {interface("m", "n2")};
  rgB.equivalencies = {{"eqv", {"m@n2"}}};
  rgB.relationships = {{"b", Relation::DEPENDSON, {"eqv"}}};
  begin({{"n1"}, {"n2"}}, {rgA, rgB});
  EXPECT_EQ(var("a", "correlation/node/available"), 1u);
  EXPECT_EQ(var("a", "correlation/resource/orphaned"), 0u);
  EXPECT_EQ(var("m@n2", "correlation/resource/orphaned"), 1u) << "an equivalency selects, it holds nothing";
  EXPECT_EQ(var("eqv", "correlation/resource/orphaned"), 1u) << "in no group";
  // Only the value 2 carries the meaning tested, so before the failure anything else will do.
  EXPECT_NE(var("rgA", "%fd:membersForcedDown"), 2u);
  // b must not recover, since a running target would release rgA before the facts are read.
  world->configure("b", {.failOnStart = true});
  world->setState("b", WQT_OPSTATE_FAILED_OFFLINE);
  ASSERT_EQ(replay.reportState("b", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  settle();
  EXPECT_EQ(var("a", "status/desired"), 4u);
  // The same fact is read from both ends of the relationship: on rgA, whose member is down, and on
  // rgB, which caused it.
  EXPECT_EQ(var("rgA", "%fd:membersForcedDown"), 2u) << "a member forced down";
  EXPECT_EQ(var("rgB", "%bd:membersForcedDown"), 2u) << "its peer forced down";
  world->nodeDown("n1");
  settle();
  EXPECT_NE(var("a", "correlation/node/available"), 1u);
}

// n1 is up, yet the third value of its configuration leaves app without a place. The binding of 8
// on the member shows in the group as 2.
TEST_F(Labels, AGroupWhoseMembersCannotBePlacedReadsUnbindable) {
  begin({{"n1", NODE_UP, true}}, {appGroup(1)});
  EXPECT_EQ(var("app", "status/binding"), 8u);
  EXPECT_EQ(var("rg1", "%fd:membersUnbindable"), 2u);
}

}  // namespace
}  // namespace policy_test
