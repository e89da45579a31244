// Inputs that make little sense or cannot all be met: moves, failovers, relationships and
// locks of that kind. None may end in a result the daemon dies of, an evaluation that does
// not settle or an order against the placement rules (the world checks the invariants after
// every sequence); each case says where it ends.
#include <functional>
#include <memory>

#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

// Declared ahead because the two types need each other: Case holds functions taking a BadInput
// reference, and BadInput derives from a template over Case.
class BadInput;

// Nodes and trees are started and settled before event runs, and expect is called after a second
// settling. An expect that causes further work, such as an unlock, has to call settle() itself.
struct Case {
  const char *name;
  std::vector<NodeConfig> nodes;
  std::vector<GroupConfig> trees;
  std::function<void(BadInput &)> event;
  std::function<void(BadInput &)> expect;
};

// Found by GoogleTest when it prints the parameter; without it a failure would show the raw bytes
// of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The helpers are public, and replay and var are lifted out of the base's protected part, because
// the lambdas of the case table are not members of this class.
class BadInput : public PolicyFixture, public ::testing::WithParamInterface<Case> {
 public:
  // The cap of 40 rounds turns a cluster that keeps giving orders into a failed check instead of
  // an endless run.
  void settle() {
    world->runToQuiescence(40);
    EXPECT_TRUE(world->quiescent());
  }
  // The nodes listed are the ones to leave, not the targets: in MoveOfALockedGroup, move({"n1"})
  // takes f from n1 to n2. An empty list names none. A failed ASSERT ends just this helper, and
  // the case goes on.
  void move(std::vector<std::string> nodes) {
    Request request;
    request.action = REQUEST_MOVE;
    request.nodes = std::move(nodes);
    ASSERT_EQ(replay.modifyAttrRequests("rg1", {request}), RC_OK);
  }
  // The behaviour is set first so that a restart attempt fails too; then the world's state is
  // changed before the engine is told, so both sides agree on the failure.
  void fails(const char *resource) {
    world->configure(resource, {.failOnStart = true});
    world->setState(resource, WQT_OPSTATE_FAILED_OFFLINE);
    ASSERT_EQ(replay.reportState(resource, WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  }
  // Reads the world's side, what the resource really does, whereas var() reads what the engine
  // holds about it.
  wqt_opstate_t state(const char *resource) { return world->state(resource); }

  using PolicyFixture::replay;
  using PolicyFixture::var;
  // Created in the test body, since it needs a replay that has been started.
  std::unique_ptr<WorldSimulator> world;
};

const std::vector<NodeConfig> twoNodes = {{"n1"}, {"n2"}};

ResourceConfig offline(ResourceConfig r) {
  r.state = WQT_OPSTATE_OFFLINE;
  return r;
}
// rg1 {f over n1, n2}, nominally online.
GroupConfig floatingF() { return {"rg1", 1, {offline(floating("f", {"n1", "n2"}))}}; }
// rg1 as floatingF, f DependsOn eqv {eth@n1, eth@n2} (network interfaces, online).
GroupConfig overInterfaces(std::vector<std::string> members = {"eth@n1", "eth@n2"}) {
  GroupConfig tree = floatingF();
  // Both interfaces stay configured and online even when `members` leaves one out; it is just the
  // equivalency that shrinks.
  tree.outside = {interface("eth", "n1"), interface("eth", "n2")};
  tree.equivalencies = {{"eqv", std::move(members)}};
  tree.relationships = {{"f", Relation::DEPENDSON, {"eqv"}}};
  return tree;
}
// The equivalency keeps `members`, and the failover names `removed`, as the daemon gives them.
std::function<void(BadInput &)> failover(std::vector<std::string> members, std::vector<std::string> removed) {
  // Captures copies, because the returned function is stored in the case table and outlives the
  // arguments.
  return [members, removed](BadInput &t) {
    ASSERT_EQ(t.replay.syncTrees({overInterfaces(members)}), RC_OK);
    ASSERT_EQ(t.replay.initiateFailover("eqv", removed), RC_OK);
  };
}
// rgA {member a} and rgB {member b}, each nominally online, with the relationships given (of
// rgA's tree); floating members over n1 and n2 when `floats`.
std::vector<GroupConfig> pair(std::vector<RelationshipConfig> relationships, bool floats = false) {
  GroupConfig rgA{"rgA", 1, {offline(floats ? floating("a", {"n1", "n2"}) : fixed("a", "n1"))}};
  GroupConfig rgB{"rgB", 1, {offline(floats ? floating("b", {"n1", "n2"}) : fixed("b", "n1"))}};
  rgA.relationships = std::move(relationships);
  return {rgA, rgB};
}
std::vector<GroupConfig> collocatedAndApart() {
  // The two relationships contradict each other on any placement. Both members float over two
  // nodes, so it is not a lack of nodes that keeps rgB down, and the priorities 5 and 1 decide
  // which group is placed.
  std::vector<GroupConfig> groups = pair({{"rgA", Relation::COLLOCATE, {"rgB"}}, {"rgA", Relation::ANTICOLLOCATE, {"rgB"}}}, true);
  groups[0].priority = 5;
  groups[1].priority = 1;
  return groups;
}
std::vector<GroupConfig> supporterOfAnotherTree() {
  std::vector<GroupConfig> groups = pair({});
  // Nominally offline, so b comes up solely because a depends on it.
  groups[1].nominalState = 2;
  // Kept in rgB's tree although its source is rgA: syncing groups[0] alone then passes a
  // configuration with neither rgB nor the dependency, and a is free to stay online.
  groups[1].relationships = {{"rgA", Relation::DEPENDSON, {"rgB"}}};
  return groups;
}

const Case cases[] = {
    {"SecondMoveWhileOneRuns", twoNodes, {floatingF()},
     [](BadInput &t) {
       t.move({"n1"});
       // A single round, so that the first move is still under way when the second request
       // arrives.
       t.world->runToQuiescence(1);
       t.move({"n2"});
     },
     [](BadInput &t) {
       // The request has to be cleared and the group online again; on which node f ends is left
       // open.
       EXPECT_EQ(t.var("rg1", "request/desiredMove"), 0u);
       EXPECT_EQ(t.var("rg1", "order/move/phase"), 1u);
       EXPECT_EQ(t.var("rg1", "status/observed"), 512u);
     }},
    {"MoveOfALockedGroup", twoNodes, {floatingF()},
     [](BadInput &t) {
       ASSERT_EQ(t.replay.lockResource("rg1", true), RC_OK);
       t.move({"n1"});
     },
     [](BadInput &t) {
       EXPECT_EQ(t.state("f@n1"), WQT_OPSTATE_ONLINE) << "the move waits for the unlock";
       EXPECT_NE(t.var("rg1", "request/desiredMove"), 0u);
       ASSERT_EQ(t.replay.unlockResource("rg1", true), RC_OK);
       t.settle();
       EXPECT_EQ(t.state("f@n2"), WQT_OPSTATE_ONLINE);
       EXPECT_EQ(t.var("rg1", "request/desiredMove"), 0u);
     }},
    {"MoveOfAGroupOfFixedResources", {{"n1"}}, {{"rg1", 1, {offline(fixed("app", "n1"))}}},
     [](BadInput &t) { t.move({}); },
     [](BadInput &t) {
       EXPECT_EQ(t.state("app"), WQT_OPSTATE_ONLINE) << "back where it was";
       // With no other node to go to, the request is dropped rather than kept waiting as it is for
       // a locked group.
       EXPECT_EQ(t.var("rg1", "request/desiredMove"), 0u);
       EXPECT_EQ(t.var("rg1", "order/move/phase"), 1u);
     }},
    {"FailoverNamingNoMember", twoNodes, {overInterfaces()}, failover({"eth@n1", "eth@n2"}, {}),
     [](BadInput &t) { EXPECT_EQ(t.state("f@n1"), WQT_OPSTATE_ONLINE); }},
    {"FailoverNamingAMemberTwice", twoNodes, {overInterfaces()}, failover({"eth@n2"}, {"eth@n1", "eth@n1"}),
     [](BadInput &t) {
       EXPECT_EQ(t.state("f@n2"), WQT_OPSTATE_ONLINE);
       EXPECT_EQ(t.state("f@n1"), WQT_OPSTATE_OFFLINE);
     }},
    {"FailoverNamingEveryMember", twoNodes, {overInterfaces()}, failover({}, {"eth@n1", "eth@n2"}),
     [](BadInput &t) {
       // The equivalency is empty after this failover, so f's dependency cannot be met on either
       // node.
       EXPECT_EQ(t.state("f@n1"), WQT_OPSTATE_OFFLINE) << "nowhere to go: given up";
       EXPECT_EQ(t.state("f@n2"), WQT_OPSTATE_OFFLINE);
     }},
    {"ForceDownBothWaysBothFailing", {{"n1"}},
     pair({{"rgA", Relation::FORCEDOWN, {"rgB"}}, {"rgB", Relation::FORCEDOWN, {"rgA"}}}),
     [](BadInput &t) {
       t.fails("a");
       t.fails("b");
     },
     [](BadInput &t) {
       // Each group is both source and target of a ForceDown, so the same values are expected of
       // both and neither wins.
       for (const char *group : {"rgA", "rgB"}) {
         EXPECT_EQ(t.var(group, "policy/forcedown"), 1u) << group;
         EXPECT_EQ(t.var(group, "status/desired"), 4u) << group;
       }
     }},
    {"DependsOnBothWays", {{"n1"}}, pair({{"rgA", Relation::DEPENDSON, {"rgB"}}, {"rgB", Relation::DEPENDSON, {"rgA"}}}),
     [](BadInput &) {},
     [](BadInput &t) {
       EXPECT_EQ(t.state("a"), WQT_OPSTATE_OFFLINE) << "each waits for the other";
       EXPECT_EQ(t.state("b"), WQT_OPSTATE_OFFLINE);
       EXPECT_EQ(t.var("a", "correlation/dependency/start"), 1u);
     }},
    {"CollocatedAndAntiCollocatedGroups", twoNodes, collocatedAndApart(), [](BadInput &) {},
     [](BadInput &t) {
       EXPECT_EQ(t.var("rgA", "status/observed"), 512u) << "the higher priority is placed";
       // Compares two bits of the binding and ignores the rest: 0x12 would pass, as 0x12 & 0x18 is
       // 0x10, while 0x18 would fail.
       EXPECT_EQ(t.var("rgB", "status/binding") & 0x18u, 0x10u);
       EXPECT_EQ(t.var("b", "status/observed"), 4u);
     }},
    {"SupporterGroupDeleted", {{"n1"}}, supporterOfAnotherTree(),
     [](BadInput &t) {
       // Guards the case's premise: if b were not running, the deletion would not take away an
       // active supporter.
       ASSERT_EQ(t.state("b"), WQT_OPSTATE_ONLINE) << "pulled up by its dependent";
       ASSERT_EQ(t.replay.syncTrees({supporterOfAnotherTree()[0]}), RC_OK);
     },
     [](BadInput &t) {
       EXPECT_EQ(t.state("a"), WQT_OPSTATE_ONLINE);
       EXPECT_EQ(t.replay.resource("rgB"), nullptr);
       EXPECT_EQ(t.var("rgA", "status/observed"), 512u);
     }},
    {"LockTreesNamingATreeTwice", {{"n1"}}, {{"rg1", 2, {offline(fixed("app", "n1"))}}},
     [](BadInput &t) { ASSERT_EQ(t.replay.lockTrees({"rg1", "rg1"}), RC_OK); },
     [](BadInput &t) {
       // Two mentions in one call count as one lock, so the single unlockTrees below is enough to
       // bring the count back to 0.
       EXPECT_EQ(t.var("rg1", "lock/count"), 1u);
       ASSERT_EQ(t.replay.unlockTrees({"rg1"}), RC_OK);
       t.settle();
       EXPECT_EQ(t.var("rg1", "lock/count"), 0u);
       EXPECT_EQ(t.var("rg1", "request/lock"), 0u);
     }},
    {"UnlockTreesWithoutALock", {{"n1"}}, {{"rg1", 2, {offline(fixed("app", "n1"))}}},
     [](BadInput &t) { ASSERT_EQ(t.replay.unlockTrees({"rg1"}), RC_OK); },
     [](BadInput &t) {
       // The count must stop at 0. Had the stray unlock taken it to -1, the lock that follows
       // would only bring it back to 0 and hold nothing.
       EXPECT_EQ(t.var("rg1", "lock/count"), 0u);
       ASSERT_EQ(t.replay.lockTrees({"rg1"}), RC_OK);
       t.settle();
       EXPECT_EQ(t.var("rg1", "lock/count"), 1u);
       EXPECT_EQ(t.var("rg1", "lock/status"), 1u) << "the next lock still holds";
     }},
    {"ExcludeListNamingUnknownNodes", twoNodes, {floatingF()},
     [](BadInput &t) { ASSERT_EQ(t.replay.modifyAttrRGExcludeList("rg1", {"n9"}), RC_OK); },
     [](BadInput &t) { EXPECT_EQ(t.state("f@n1"), WQT_OPSTATE_ONLINE); }},
    {"ExcludeListNamingAKnownAndAnUnknownNode", twoNodes, {floatingF()},
     [](BadInput &t) { ASSERT_EQ(t.replay.modifyAttrRGExcludeList("rg1", {"n9", "n2"}), RC_OK); },
     [](BadInput &t) {
       EXPECT_EQ(t.var("rg1", "resource/exclude/list"), 1u) << "only the node the daemon knows";
       // The engine stores its own name for the node, so the text is compared with
       // engineName("n2") and not with "n2".
       EXPECT_EQ(t.replay.variableText("rg1", "resource/exclude/list"), t.replay.engineName("n2"));
       EXPECT_EQ(t.state("f@n1"), WQT_OPSTATE_ONLINE);
     }},
};

TEST_P(BadInput, SettlesWithoutAFaultAndEndsAsTheCaseSays) {
  const Case &c = GetParam();
  start(c.nodes);
  world = std::make_unique<WorldSimulator>(replay);
  ASSERT_EQ(replay.syncTrees(c.trees), RC_OK);
  // Follows syncTrees because the members have to be known before their states can be reported.
  for (const GroupConfig &tree : c.trees) reportMembers(tree, *world);
  settle();
  c.event(*this);
  settle();
  c.expect(*this);
  // Asked for last, so that sequences driven from within expect are covered as well.
  EXPECT_EQ(world->violations(), std::vector<std::string>{});
}

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace policy_test
