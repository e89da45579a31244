// The policy's behaviour as a table of scenarios: an initial state, an event from the
// daemon's side, the orders the policy gives (each round of the world's answers one set),
// and the state the world settles in. The world simulator answers the orders like a
// resource manager and checks the policy's invariants after every sequence.
#include <functional>
#include <map>
#include <memory>

#include "policy/replay/WorldSimulator.h"
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;
using Rounds = std::vector<Strings>;

class Scenario;
struct Row;
void PrintTo(const Row &row, std::ostream *os);
using Step = std::function<void(Scenario &)>;

struct Check {
  const char *object;
  const char *variable;
  std::uint32_t value;
  std::uint32_t mask = 0xFFFFFFFF;
  bool reported = false;  // the value of the group's last status report, not the engine's
};
Check reported(const char *group, const char *variable, std::uint32_t value) {
  return {group, variable, value, 0xFFFFFFFF, true};
}

// Orders, world states and checks may name a node X and another node Y where the binder's
// choice is free ("on fA@X", "on fB@Y"): the row holds when one reading of them does.
struct Row {
  int number;
  std::vector<Step> initial;  // run to quiescence after each
  Step event;
  Rounds orders;  // "on app", "off ip@n1", "reset app"
  std::vector<std::pair<const char *, wqt_opstate_t>> world;
  std::vector<Check> checks;
  Strings notices = {};  // reports of empty nodes and clusters ("CMObserver:2@n1")
};

void PrintTo(const Row &row, std::ostream *os) { *os << "row " << row.number; }

class Scenario : public PolicyFixture, public ::testing::WithParamInterface<Row> {
 public:
  void nodes(const std::vector<NodeConfig> &list) {
    start(list);
    world = std::make_unique<WorldSimulator>(replay);
    for (const NodeConfig &node : list)
      if (node.state == NODE_DOWN) world->nodeDown(node.name, false);
  }
  void define(const std::vector<GroupConfig> &trees) { ASSERT_EQ(replay.syncTrees(trees), RC_OK); }
  // Runs the world until nothing moves; the rounds' orders to resource managers.
  Rounds run(unsigned maxRounds = 40, bool mustSettle = true) {
    Rounds rounds;
    for (const std::vector<HarvestedOrder> &round : world->runToQuiescence(maxRounds)) {
      Strings managed;
      for (const HarvestedOrder &order : round) {
        if (order.role == "ClusterManager" && order.orderId != 0x1000) managed.push_back(order.describe());
        if (order.role == "CMObserver" && order.orderId != 1) notices.push_back(order.describe());
        if (order.role == "CMObserver" && order.orderId == 1) reports.insert_or_assign(order.resource, order);
      }
      if (!managed.empty()) rounds.push_back(sorted(managed));
    }
    if (mustSettle) {
      EXPECT_TRUE(world->quiescent());
    }
    return rounds;
  }
  void request(const char *group, RequestAction action, std::uint32_t priority = 0, bool withdraw = false,
               std::vector<std::string> nodes = {}) {
    Request r;
    r.action = action;
    r.priority = priority;
    r.withdraw = withdraw;
    r.nodes = std::move(nodes);
    ASSERT_EQ(replay.modifyAttrRequests(group, {r}), RC_OK);
  }
  // A value of the group's last status report.
  std::uint32_t reportedValue(const std::string &group, const char *variable) {
    auto it = reports.find(replay.engineName(group));
    return it != reports.end() ? it->second.number(variable) : 0xDEADu;
  }
  void report(const char *resource, wqt_opstate_t state) {
    world->setState(resource, state);
    ASSERT_EQ(replay.reportState(resource, state), RC_OK);
  }
  // "on app" as the orders are described.
  std::string describe(const std::string &order) {
    const std::size_t blank = order.find(' ');
    const std::string verb = order.substr(0, blank);
    const std::string id = verb == "on" ? "1" : verb == "off" ? "2" : "4";
    return "ClusterManager:" + id + "@" + replay.engineName(order.substr(blank + 1));
  }
  // The rows' orders in one reading of the nodes X and Y.
  Rounds expected(const Rounds &orders, const std::map<char, std::string> &reading) {
    Rounds described;
    for (const Strings &round : orders) {
      Strings one;
      for (const std::string &order : round) one.push_back(describe(read(order, reading)));
      described.push_back(sorted(one));
    }
    return described;
  }
  static std::string read(std::string text, const std::map<char, std::string> &reading) {
    const std::size_t at = text.find('@');
    if (at != std::string::npos && at + 2 == text.size() && reading.count(text.back()) != 0)
      text = text.substr(0, at + 1) + reading.at(text.back());
    return text;
  }

  using PolicyFixture::replay;
  using PolicyFixture::reportMembers;
  using PolicyFixture::var;
  std::unique_ptr<WorldSimulator> world;
  Rounds observed;
  Strings notices;
  std::map<std::string, HarvestedOrder> reports;  // the last status report of each group
};

// Trees and initial states.
ResourceConfig offline(ResourceConfig r, wqt_opstate_t state = WQT_OPSTATE_OFFLINE) {
  r.state = state;
  return r;
}
GroupConfig oneApp(std::uint32_t nominal, wqt_opstate_t state = WQT_OPSTATE_OFFLINE) {
  return {"rg1", nominal, {offline(fixed("app", "n1"), state)}};
}
GroupConfig twoMembers(std::uint32_t nominal, Relation kind) {
  GroupConfig tree{"rg1", nominal, {offline(fixed("db", "n1")), offline(fixed("app", "n1"))}};
  tree.relationships = {{"app", kind, {"db"}}};
  return tree;
}
GroupConfig floatingIp(std::uint32_t nominal) { return {"rg1", nominal, {offline(floating("f", {"n1", "n2"}))}}; }
// rg1 {f over n1, n2}, f DependsOn eqv {eth@n1, eth@n2} (network interfaces, reporting
// `interfaces` when they are made).
GroupConfig overInterfaces(std::vector<std::string> members = {"eth@n1", "eth@n2"},
                           wqt_opstate_t interfaces = WQT_OPSTATE_ONLINE) {
  GroupConfig tree{"rg1", 1, {offline(floating("f", {"n1", "n2"}))}};
  tree.outside = {interface("eth", "n1", interfaces), interface("eth", "n2", interfaces)};
  tree.equivalencies = {{"eqv", std::move(members)}};
  tree.relationships = {{"f", Relation::DEPENDSON, {"eqv"}}};
  return tree;
}
GroupConfig collocatedPair() {
  GroupConfig tree{"rg1", 1, {offline(floating("f", {"n1", "n2"})), offline(floating("g", {"n1", "n2"}))}};
  tree.memberLocation = 1;
  return tree;
}

Step trees(std::vector<GroupConfig> groups, std::vector<NodeConfig> nodeList = {{"n1"}}) {
  return [groups, nodeList](Scenario &s) {
    s.nodes(nodeList);
    s.define(groups);
    for (const GroupConfig &group : groups) s.reportMembers(group, *s.world);
  };
}
Step tree(GroupConfig group, std::vector<NodeConfig> nodeList = {{"n1"}}) { return trees({group}, nodeList); }
Step both(Step first, Step second) {
  return [first, second](Scenario &s) {
    first(s);
    s.run();
    second(s);
  };
}
Step start = [](Scenario &s) { s.request("rg1", REQUEST_START); };
Step stop = [](Scenario &s) { s.request("rg1", REQUEST_STOP); };
Step withdrawStop = [](Scenario &s) { s.request("rg1", REQUEST_STOP, 0, true); };
Step fails(const char *resource) { return [resource](Scenario &s) { s.report(resource, WQT_OPSTATE_FAILED_OFFLINE); }; }
Step failsForGood(const char *resource) {
  return [resource](Scenario &s) {
    s.world->configure(resource, {.failOnStart = true});
    s.report(resource, WQT_OPSTATE_FAILED_OFFLINE);
  };
}
Step resetTree(const char *group, const char *member) {
  return [group, member](Scenario &s) {
    s.world->configure(member, {});
    ASSERT_EQ(s.replay.resetTree(group, "n1"), RC_OK);
  };
}
const Step resetRg1 = resetTree("rg1", "app");
// The daemon's own retries of an order that times out: two, then it gives up.
Step timesOut(Step order, WorldSimulator::Behaviour behaviour, ActionRc exhausted, ActType act) {
  return [order, behaviour, exhausted, act](Scenario &s) {
    s.world->configure("app", behaviour);
    order(s);
    s.observed = s.run(6, false);
    s.world->configure("app", {.noAnswer = true});
    ASSERT_EQ(s.replay.rejectAction(exhausted, "app", act), RC_OK);
  };
}
Step node1Leaves = [](Scenario &s) { s.world->nodeDown("n1", true); };
Step node1Resumes = [](Scenario &s) { s.world->resumeNode("n1"); };
// The tree asked down: still active, so the probe says not yet.
Step deactivate = [](Scenario &s) {
  ASSERT_EQ(s.replay.deactivateTree("rg1"), RC_OK);
  EXPECT_EQ(s.replay.testTree("rg1"), RC_NOGO);
};
Step move(std::vector<std::string> nodes) {
  return [nodes](Scenario &s) { s.request("rg1", REQUEST_MOVE, 0, false, nodes); };
}
Step node2Down = [](Scenario &s) { s.world->nodeDown("n2", false); };
Step node2Up = [](Scenario &s) { s.world->nodeUp("n2"); };
// n2 comes back as the daemon sees it: its resources unknown while it is down, then the node
// up, and their reports in a later sequence.
Step node2Joins = [](Scenario &s) {
  for (const char *resource : {"fA@n2", "fB@n2"}) ASSERT_EQ(s.replay.reportState(resource, WQT_OPSTATE_UNKNOWN), RC_OK);
  for (const Strings &round : s.run()) s.observed.push_back(round);
  s.world->nodeJoins("n2");
  for (const Strings &round : s.run()) s.observed.push_back(round);
  s.world->reportResourcesOn("n2");
};
// eth@n1 leaves the equivalency: the configuration pass that drops it and the failover
// that names it, in either order, in one sequence or the failover's first.
enum class Removal { ConfigurationFirst, FailoverFirst, FailoverSequenceFirst };
Step removeEth1(Removal order) {
  return [order](Scenario &s) {
    if (order == Removal::ConfigurationFirst) s.define({overInterfaces({"eth@n2"})});
    ASSERT_EQ(s.replay.initiateFailover("eqv", {"eth@n1"}), RC_OK);
    if (order == Removal::FailoverSequenceFirst) s.observed = s.run(1, false);
    if (order != Removal::ConfigurationFirst) s.define({overInterfaces({"eth@n2"})});
  };
}
// n1, which the groups left, comes back as the daemon sees it: its constituents unknown, the
// node up, their own reports still to come (they run nothing now); then n2, where the groups
// run, leaves and is suspended, and its constituents are reported unknown. With `downFirst`
// the engine hears of n2's leave before its suspension, as when the daemon refuses an order
// for the node that it already knows is down.
Step n1BackThenN2Suspended(std::vector<const char *> constituents, bool downFirst = false) {
  return [constituents, downFirst](Scenario &s) {
    for (const char *constituent : constituents) {
      s.world->setState(constituent, WQT_OPSTATE_OFFLINE);
      ASSERT_EQ(s.replay.reportState(constituent, WQT_OPSTATE_UNKNOWN), RC_OK);
    }
    EXPECT_EQ(s.run(), Rounds{});
    s.world->nodeJoins("n1");
    EXPECT_EQ(s.run(), Rounds{});
    if (downFirst) {
      s.world->nodeDown("n2", false);
      EXPECT_EQ(s.run(), Rounds{});
    }
    s.world->nodeDown("n2", true);
    for (std::string constituent : constituents) {
      constituent.back() = '2';
      ASSERT_EQ(s.replay.reportState(constituent, WQT_OPSTATE_UNKNOWN), RC_OK);
    }
  };
}
Step n1Reports = [](Scenario &s) { s.world->reportResourcesOn("n1"); };
Step node2Resumes = [](Scenario &s) { s.world->resumeNode("n2"); };
Step node2Returns = [](Scenario &s) {
  s.world->nodeUp("n2");
  s.world->resumeNode("n2");
};
Step node1Down = [](Scenario &s) { s.world->nodeDown("n1", false); };
Step node1Up = [](Scenario &s) { s.world->nodeUp("n1"); };
Step node1Returns(wqt_opstate_t state) {
  return [state](Scenario &s) {
    s.world->setState("f@n1", state);
    s.world->nodeUp("n1");
  };
}

Step quorum(bool in) {
  return [in](Scenario &s) { ASSERT_EQ(s.replay.setQuorum(in, false), RC_OK); };
}
Step session(bool in) {
  return [in](Scenario &s) { ASSERT_EQ(s.replay.setSession(in), RC_OK); };
}
// The first step gives no order at all; then the second.
Step nothingThen(Step first, Step second) {
  return [first, second](Scenario &s) {
    first(s);
    EXPECT_EQ(s.run(), Rounds{});
    second(s);
  };
}
// The session lost while an online is out: the daemon hands the action back as accepted and
// no time-out follows; nothing is ordered until the session returns.
Step sessionLostWithOnlineOut = [](Scenario &s) {
  s.world->configure("app", {.noAnswer = true});
  s.request("rg1", REQUEST_START);
  s.observed = s.run();
  ASSERT_EQ(s.replay.setSession(false), RC_OK);
  ASSERT_EQ(s.replay.returnAction(ACCEPTED_RC, "app", ACT_SEND_ONLINE), RC_OK);
  EXPECT_EQ(s.run(), Rounds{});
  s.world->configure("app", {});
  ASSERT_EQ(s.replay.setSession(true), RC_OK);
};
// An online whose resource stays Pending Online times out, then the maximum time-out of its
// series is reported.
Step pendingTimesOut = [](Scenario &s) {
  s.world->configure("app", {.stayPending = true});
  s.request("rg1", REQUEST_START);
  s.observed = s.run();
  ASSERT_EQ(s.replay.reportAction(MAXIMUM_TIMED_OUT_RC, "app"), RC_OK);
};
// f@n1's onlines time out until the daemon's retries are used up (the refusal of the next).
Step fRetriesUsedUp = [](Scenario &s) {
  s.world->configure("f@n1", {.onlineTimesOut = true});
  s.request("rg1", REQUEST_START);
  s.run(6, false);
  s.world->configure("f@n1", {.noAnswer = true});
  ASSERT_EQ(s.replay.rejectAction(RETRIES_EXCEEDED_RC, "f@n1", ACT_SEND_ONLINE), RC_OK);
};
Step operatorLock = [](Scenario &s) { ASSERT_EQ(s.replay.lockResource("rg1", true), RC_OK); };
Step operatorUnlock = [](Scenario &s) { ASSERT_EQ(s.replay.unlockResource("rg1", true), RC_OK); };
Step excludeN1 = [](Scenario &s) { ASSERT_EQ(s.replay.excludeNode("n1"), RC_OK); };
Step delayedStop = [](Scenario &s) { ASSERT_EQ(s.replay.stopKARV(true), RC_OK); };
Step manualMode = [](Scenario &s) {
  s.report("app", static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE | WQT_OPSTATE_MANUAL_MODE));
};

const std::vector<NodeConfig> twoNodes = {{"n1"}, {"n2"}};
const std::vector<NodeConfig> node2IsDown = {{"n1"}, {"n2", NODE_DOWN}};

// Two groups, each with one member: rgA {a} related to rgB {b}, fixed on n1, or floating
// (fA, fB) over n1 and n2.
std::vector<GroupConfig> related(Relation kind, std::uint32_t nominalA, std::uint32_t nominalB, bool floats = false) {
  GroupConfig rgA{"rgA", nominalA, {offline(floats ? floating("fA", {"n1", "n2"}) : fixed("a", "n1"))}};
  GroupConfig rgB{"rgB", nominalB, {offline(floats ? floating("fB", {"n1", "n2"}) : fixed("b", "n1"))}};
  rgA.relationships = {{"rgA", kind, {"rgB"}}};
  return {rgA, rgB};
}
// rgA nominally online related to rgB nominally offline, between the groups, a group and a
// member, or rgA's nested group rgN {a} and rgB.
std::vector<GroupConfig> relatedBy(RelationshipConfig relationship, bool nested = false) {
  std::vector<GroupConfig> groups = related(Relation::NONE, 1, 2);
  groups[0].relationships = {relationship};
  if (nested) {
    groups[0].groups = {{"rgN", 1, groups[0].resources}};
    groups[0].resources.clear();
  }
  return groups;
}
// rgA AntiCollocated rgB, each floating over n1 and n2, nominally offline, with priorities.
std::vector<GroupConfig> apart(std::uint32_t priorityA, std::uint32_t priorityB, std::uint32_t nominal = 2) {
  std::vector<GroupConfig> groups = related(Relation::ANTICOLLOCATE, nominal, nominal, true);
  groups[0].priority = priorityA;
  groups[1].priority = priorityB;
  return groups;
}
Step startBoth = [](Scenario &s) {
  s.request("rgA", REQUEST_START);
  s.request("rgB", REQUEST_START);
};
// rgB started and evaluated on n1; in the same sequence rgA (priority 5, nominally online)
// is defined AntiCollocated with it.
Step startBThenDefineA = [](Scenario &s) {
  s.request("rgB", REQUEST_START);
  s.define(apart(5, 1, 1));
  s.report("fA@n1", WQT_OPSTATE_OFFLINE);
  s.report("fA@n2", WQT_OPSTATE_OFFLINE);
};
// rgB started on n1; its online accepted, fB@n1 not yet reporting, when rgA (priority 5)
// is started.
Step startBThenA = [](Scenario &s) {
  s.request("rgB", REQUEST_START);
  s.observed = s.run(1, false);
  s.request("rgA", REQUEST_START);
};
// rgA {fA over `nodesA`} related to rgB {b on n2}, both nominally online.
std::vector<GroupConfig> towardsB(Relation kind, std::vector<std::string> nodesA) {
  GroupConfig rgA{"rgA", 1, {offline(floating("fA", std::move(nodesA)))}};
  GroupConfig rgB{"rgB", 1, {offline(fixed("b", "n2"))}};
  rgA.relationships = {{"rgA", kind, {"rgB"}}};
  return {rgA, rgB};
}
// rgA {fA} IsStartable rgB {fB}, floating over n1 and n2, where fB cannot start on n1.
Step startableOnN2 = [](Scenario &s) {
  std::vector<GroupConfig> groups = related(Relation::STARTABLE, 1, 2, true);
  trees(groups, twoNodes)(s);
  s.report("fB@n1", WQT_OPSTATE_FAILED_OFFLINE);
};
Step interfacesUp = [](Scenario &s) {
  s.report("eth@n1", WQT_OPSTATE_ONLINE);
  s.report("eth@n2", WQT_OPSTATE_ONLINE);
};
// The world refuses orders as the daemon refuses actions before it sends them.
Step checked(Step first) {
  return [first](Scenario &s) {
    first(s);
    s.world->checkActionsAsTheDaemon(true);
  };
}
Step requestOn(const char *group, RequestAction action, std::uint32_t priority = 0) {
  return [group, action, priority](Scenario &s) { s.request(group, action, priority); };
}
// A command of the bridge with the result it must give.
Step gives(KarvRc rc, std::function<KarvRc(PolicyDriver &)> command) {
  return [rc, command](Scenario &s) { EXPECT_EQ(command(s.replay), rc); };
}
// The steps one after the other, each run to quiescence before the next; `checks` hold
// after the first.
Step then(Step first, std::vector<Check> checks, Step second) {
  return [first, checks, second](Scenario &s) {
    first(s);
    s.observed = s.run();
    for (const Check &c : checks) EXPECT_EQ(s.var(c.object, c.variable) & c.mask, c.value) << c.object << " " << c.variable;
    second(s);
  };
}
const Step rg1Online = tree(oneApp(1));
const Step rg1OnlineFailingApp = both(rg1Online, failsForGood("app"));
const Step fOnline = tree(floatingIp(1), twoNodes);
const Step fOnN2 = both(both(fOnline, node1Leaves), node1Resumes);
// rgA {fA} DependsOn rgB {fB}, floating over n1 and n2, online on n2 after n1 left.
const Step relatedOnN2 = both(both(trees(related(Relation::DEPENDSON, 1, 1, true), twoNodes), node1Leaves), node1Resumes);
const Step noEvent = [](Scenario &) {};

// Online 512, Offline 4, Failed offline 8, Stuck online 2048; group status as the daemon
// reads it (observed, binding).
const std::vector<Row> rows = {
    {1, {}, tree(oneApp(1)), {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}, {"rg1", "status/binding", 2}}},
    {2, {rg1Online}, stop, {{"off app"}}, {{"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}, {"rg1", "status/binding", 1}}},
    {3, {rg1Online, stop}, withdrawStop, {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {4, {}, tree(oneApp(2)), {}, {{"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}, {"rg1", "status/binding", 1}, {"rg1", "status/desired", 2}}},
    {5, {}, tree(oneApp(2, WQT_OPSTATE_ONLINE)), {{"off app"}}, {{"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}}},
    {6, {rg1Online}, fails("app"), {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"app", "policy/restart/count", 0}, {"rg1", "status/observed", 512}}},
    {7, {rg1Online}, failsForGood("app"), {{"on app"}}, {{"app", WQT_OPSTATE_FAILED_OFFLINE}},
     {{"app", "status/observed", 8}, {"rg1", "status/observed", 8}, {"rg1", "correlation/status/operational", 8}, {"rg1", "status/binding", 0, 0x7}}},
    {8, {rg1OnlineFailingApp}, resetRg1, {{"reset app"}, {"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {9, {tree(oneApp(2))}, timesOut(start, {.onlineTimesOut = true}, RETRIES_EXCEEDED_RC, ACT_SEND_ONLINE), {}, {{"app", WQT_OPSTATE_OFFLINE}},
     {{"app", "policy/failed", 1}, {"app", "status/observed", 8}, {"rg1", "status/observed", 8}}},
    {10, {rg1Online}, timesOut(stop, {.offlineTimesOut = true}, OFFLINE_RETRIES_EXCEEDED_RC, ACT_SEND_OFFLINE), {}, {{"app", WQT_OPSTATE_ONLINE}},
     {{"app", "status/observed", 2048}, {"rg1", "status/observed", 2048}}},
    {11, {tree(twoMembers(2, Relation::STARTAFTER))}, start, {{"on db"}, {"on app"}}, {{"db", WQT_OPSTATE_ONLINE}, {"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {12, {tree(twoMembers(1, Relation::DEPENDSON))}, stop, {{"off app"}, {"off db"}}, {{"db", WQT_OPSTATE_OFFLINE}, {"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}}},
    {13, {tree(twoMembers(1, Relation::DEPENDSON))}, fails("db"), {{"off app", "on db"}, {"on app"}}, {{"db", WQT_OPSTATE_ONLINE}, {"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {14, {}, tree(floatingIp(1), twoNodes), {{"on f@n1"}}, {{"f@n1", WQT_OPSTATE_ONLINE}, {"f@n2", WQT_OPSTATE_OFFLINE}},
     {{"f@n2", "status/binding", 4}, {"f", "status/observed", 512}, {"rg1", "status/observed", 512}}},
    {15, {fOnline}, node1Leaves, {}, {}, {{"rg1", "status/binding", 2}, {"f@n1", "status/observed", 1}, {"f", "status/observed", 4}}},
    {16, {fOnline, node1Leaves}, node1Resumes, {{"on f@n2"}}, {{"f@n2", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {17, {fOnN2}, node1Returns(WQT_OPSTATE_ONLINE), {{"off f@n1"}}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {18, {fOnN2}, node1Returns(WQT_OPSTATE_OFFLINE), {}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}}, {{"f", "status/observed", 512}}},
    // Locks, quorum, session, exclusion, shutdown and manual mode.
    {30, {rg1Online, operatorLock}, nothingThen(stop, operatorUnlock), {{"off app"}}, {{"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "lock/status", 0}}},
    {31, {rg1Online}, quorum(false), {}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "group/quorum", 4}}},
    {32, {tree(oneApp(2)), quorum(false)}, nothingThen(start, quorum(true)), {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {33, {rg1Online, session(false)}, nothingThen(stop, session(true)), {{"off app"}}, {{"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}}},
    // After the session returns the online is ordered again.
    {33, {tree(oneApp(2))}, sessionLostWithOnlineOut, {{"on app"}, {"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {34, {fOnline}, excludeN1, {{"off f@n1"}, {"on f@n2"}}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}, {"CMObserver:2@n1"}},
    {36, {tree(twoMembers(1, Relation::DEPENDSON))}, delayedStop, {{"off app"}, {"off db"}}, {{"db", WQT_OPSTATE_OFFLINE}, {"app", WQT_OPSTATE_OFFLINE}}, {}, {"CMObserver:4@Cluster"}},
    {37, {rg1Online, manualMode}, stop, {}, {{"app", static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE | WQT_OPSTATE_MANUAL_MODE)}}, {{"app", "status/desired", 2}}},
    // Placement within a group and between groups.
    {19, {}, tree(collocatedPair(), twoNodes), {{"on f@X", "on g@X"}}, {{"f@X", WQT_OPSTATE_ONLINE}, {"g@X", WQT_OPSTATE_ONLINE}, {"f@Y", WQT_OPSTATE_OFFLINE}, {"g@Y", WQT_OPSTATE_OFFLINE}},
     {{"rg1", "status/observed", 512}}},
    {20, {}, trees(related(Relation::ANTICOLLOCATE, 1, 1, true), twoNodes), {{"on fA@X", "on fB@Y"}}, {{"fA@X", WQT_OPSTATE_ONLINE}, {"fB@Y", WQT_OPSTATE_ONLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    {20, {}, trees(related(Relation::COLLOCATE, 1, 1, true), twoNodes), {{"on fA@X", "on fB@X"}}, {{"fA@X", WQT_OPSTATE_ONLINE}, {"fB@X", WQT_OPSTATE_ONLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    // Affinity where it can be kept, relaxed where not; IsStartable keeps off a node where the
    // partner cannot start.
    {20, {}, trees(towardsB(Relation::AFFINITY, {"n1", "n2"}), twoNodes), {{"on b", "on fA@n2"}}, {{"fA@n2", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}}, {}},
    {20, {}, trees(towardsB(Relation::AFFINITY, {"n1"}), twoNodes), {{"on b", "on fA@n1"}}, {{"fA@n1", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}}, {}},
    {20, {}, startableOnN2, {{"on fA@n2"}}, {{"fA@n2", WQT_OPSTATE_ONLINE}, {"fA@n1", WQT_OPSTATE_OFFLINE}}, {}},
    {25, {}, tree({"rg1", 1, {offline(floating("f", {"n2", "n1"}))}}, twoNodes), {{"on f@n2"}}, {{"f@n2", WQT_OPSTATE_ONLINE}, {"f@n1", WQT_OPSTATE_OFFLINE}}, {}},
    // Relationships between groups: a dependent pulls its supporter up, which then reports
    // desired online; a stop of the supporter takes the dependent down first.
    {21, {}, trees(related(Relation::DEPENDSON, 1, 2)), {{"on b"}, {"on a"}}, {{"a", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}, reported("rgB", "status/desired", 1)}},
    {22, {trees(related(Relation::DEPENDSON, 1, 2))}, requestOn("rgB", REQUEST_STOP, 2), {{"off a"}, {"off b"}}, {{"a", WQT_OPSTATE_OFFLINE}, {"b", WQT_OPSTATE_OFFLINE}},
     {{"rgA", "status/observed", 4}, {"rgB", "status/observed", 4}}},
    // The same between a group and a member of another group, and from a nested group.
    {21, {}, trees(relatedBy({"rgA", Relation::DEPENDSON, {"b"}})), {{"on b"}, {"on a"}}, {{"a", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}}, {{"rgA", "status/observed", 512}}},
    {21, {}, trees(relatedBy({"a", Relation::DEPENDSON, {"rgB"}})), {{"on b"}, {"on a"}}, {{"a", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}}, {{"rgA", "status/observed", 512}}},
    {21, {}, trees(relatedBy({"rgN", Relation::DEPENDSON, {"rgB"}}, true)), {{"on b"}, {"on a"}}, {{"a", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}},
     {{"rgA", "status/observed", 512}, {"rgN", "status/observed", 512}}},
    {22, {trees(relatedBy({"rgA", Relation::DEPENDSON, {"b"}}))}, requestOn("rgB", REQUEST_STOP, 2), {{"off a"}, {"off b"}}, {{"a", WQT_OPSTATE_OFFLINE}, {"b", WQT_OPSTATE_OFFLINE}}, {}},
    {22, {trees(relatedBy({"rgN", Relation::DEPENDSON, {"rgB"}}, true))}, requestOn("rgB", REQUEST_STOP, 2), {{"off a"}, {"off b"}}, {{"a", WQT_OPSTATE_OFFLINE}, {"b", WQT_OPSTATE_OFFLINE}}, {}},
    // Stop order between groups: the target of StopsAfter stops first, the source of a
    // ForceDown is taken down before its target stops.
    {22, {trees(related(Relation::STOPSAFTER, 1, 1))}, requestOn("rgA", REQUEST_STOP, 2), {{"off b"}, {"off a"}}, {{"a", WQT_OPSTATE_OFFLINE}, {"b", WQT_OPSTATE_OFFLINE}}, {}},
    {22, {trees(related(Relation::FORCEDOWN, 1, 1))}, requestOn("rgB", REQUEST_STOP, 2), {{"off a"}, {"off b"}}, {{"a", WQT_OPSTATE_OFFLINE}, {"b", WQT_OPSTATE_OFFLINE}}, {}},
    {12, {tree(twoMembers(1, Relation::STOPSAFTER))}, stop, {{"off db"}, {"off app"}}, {{"db", WQT_OPSTATE_OFFLINE}, {"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}}},
    // A supporter group that fails for good moves, and its dependent moves with it.
    {22, {trees(related(Relation::DEPENDSON, 1, 1, true), twoNodes)}, failsForGood("fB@n1"), {{"off fA@n1", "on fB@n1"}, {"on fB@n2"}, {"on fA@n2"}},
     {{"fA@n2", WQT_OPSTATE_ONLINE}, {"fB@n2", WQT_OPSTATE_ONLINE}, {"fA@n1", WQT_OPSTATE_OFFLINE}}, {{"rgA", "status/observed", 512}}},
    // Force-down: the source stays down while the target fails and restarts, until the
    // target is online again.
    {23, {checked(trees(related(Relation::FORCEDOWN, 1, 1)))}, failsForGood("b"), {{"off a", "on b"}}, {{"a", WQT_OPSTATE_OFFLINE}, {"b", WQT_OPSTATE_FAILED_OFFLINE}},
     {reported("rgA", "status/desired", 4), {"rgA", "status/observed", 4}, {"rgB", "status/observed", 8}}},
    {24, {checked(trees(related(Relation::FORCEDOWN, 1, 1))), failsForGood("b")}, resetTree("rgB", "b"), {{"reset b"}, {"on b"}, {"on a"}},
     {{"a", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}}, {reported("rgA", "status/desired", 1), {"rgA", "policy/forcedown", 0}, {"rgA", "status/observed", 512}}},
    // Moves: stop, place again away from the move's nodes and start; back where it was when
    // there is no other place; the policy removes the request at the end.
    {26, {fOnline}, move({"n1"}), {{"off f@n1"}, {"on f@n2"}}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}},
     {reported("rg1", "order/move/phase", 1), {"rg1", "request/desiredMove", 0}, {"rg1", "status/observed", 512}}},
    {27, {fOnline, node2Down}, move({}), {{"off f@n1"}, {"on f@n1"}}, {{"f@n1", WQT_OPSTATE_ONLINE}},
     {reported("rg1", "order/move/phase", 1), {"rg1", "request/desiredMove", 0}, {"rg1", "status/observed", 512}}},
    // Equivalency failover: a dependent leaves the removed member at once.
    {40, {checked(tree(overInterfaces(), twoNodes))}, removeEth1(Removal::ConfigurationFirst), {{"off f@n1"}, {"on f@n2"}}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}},
     {{"rg1", "status/observed", 512}, reported("rg1", "status/observed", 512)}},
    {40, {checked(tree(overInterfaces(), twoNodes))}, removeEth1(Removal::FailoverFirst), {{"off f@n1"}, {"on f@n2"}}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}},
     {{"rg1", "status/observed", 512}, reported("rg1", "status/observed", 512)}},
    // The configuration pass after the offline makes the policy decide it again; the daemon
    // refuses the second as sent already.
    {40, {checked(tree(overInterfaces(), twoNodes))}, removeEth1(Removal::FailoverSequenceFirst), {{"off f@n1"}, {"off f@n1"}, {"on f@n2"}}, {{"f@n1", WQT_OPSTATE_OFFLINE}, {"f@n2", WQT_OPSTATE_ONLINE}},
     {{"rg1", "status/observed", 512}, reported("rg1", "status/observed", 512)}},
    // Placement again when something comes back: a node, a supporter.
    {41, {checked(trees(apart(5, 1), node2IsDown))}, then(startBoth, {{"rgB", "status/binding", 0x10}}, node2Up),
     {{"on fA@n1"}, {"on fB@n2"}}, {{"fA@n1", WQT_OPSTATE_ONLINE}, {"fB@n2", WQT_OPSTATE_ONLINE}, {"fB@n1", WQT_OPSTATE_OFFLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    {42, {}, then(checked(trees(apart(1, 1, 1), node2IsDown)), {{"rgA", "status/binding", 0x10}, {"rgB", "status/binding", 0x10}}, node2Up),
     {{"on fA@X", "on fB@Y"}}, {{"fA@X", WQT_OPSTATE_ONLINE}, {"fB@Y", WQT_OPSTATE_ONLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    {43, {checked(trees({apart(5, 1)[1]}, node2IsDown))}, startBThenDefineA, {{"on fA@n1", "off fB@n1"}}, {{"fA@n1", WQT_OPSTATE_ONLINE}, {"fB@n1", WQT_OPSTATE_OFFLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/binding", 0x10}}},
    // The same when the node's resources report only after the node joined.
    {41, {checked(trees(apart(5, 1), node2IsDown))}, then(startBoth, {{"rgB", "status/binding", 0x10}}, node2Joins),
     {{"on fA@n1"}, {"on fB@n2"}}, {{"fA@n1", WQT_OPSTATE_ONLINE}, {"fB@n2", WQT_OPSTATE_ONLINE}, {"fB@n1", WQT_OPSTATE_OFFLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    {43, {checked(trees({apart(5, 1)[1]}, node2IsDown)), startBThenDefineA}, node2Joins, {{"on fB@n2"}},
     {{"fA@n1", WQT_OPSTATE_ONLINE}, {"fB@n2", WQT_OPSTATE_ONLINE}, {"fB@n1", WQT_OPSTATE_OFFLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    // An accepted online counts as a start until its resource reports: rgA waits until fB@n1,
    // which gives way, is down.
    {49, {checked(trees(apart(5, 1), node2IsDown))}, startBThenA, {{"on fB@n1"}, {"off fB@n1"}, {"on fA@n1"}}, {{"fA@n1", WQT_OPSTATE_ONLINE}, {"fB@n1", WQT_OPSTATE_OFFLINE}},
     {{"rgA", "status/observed", 512}, {"rgB", "status/binding", 0x10}}},
    // A group is not placed again while a node it ran on is suspended, even when a member
    // reports usable elsewhere or its failover came before the suspension: it moves once the
    // suspension ends, and stays when the node comes back running it.
    {48, {fOnN2, n1BackThenN2Suspended({"f@n1"})}, nothingThen(n1Reports, node2Resumes), {{"on f@n1"}}, {{"f@n1", WQT_OPSTATE_ONLINE}},
     {{"rg1", "status/observed", 512}}},
    {48, {relatedOnN2, n1BackThenN2Suspended({"fA@n1", "fB@n1"}, true)}, nothingThen(n1Reports, node2Resumes), {{"on fB@n1"}, {"on fA@n1"}},
     {{"fA@n1", WQT_OPSTATE_ONLINE}, {"fB@n1", WQT_OPSTATE_ONLINE}}, {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    {48, {relatedOnN2, n1BackThenN2Suspended({"fA@n1", "fB@n1"}, true)}, nothingThen(n1Reports, node2Returns), {},
     {{"fA@n2", WQT_OPSTATE_ONLINE}, {"fB@n2", WQT_OPSTATE_ONLINE}, {"fA@n1", WQT_OPSTATE_OFFLINE}}, {{"rgA", "status/observed", 512}, {"rgB", "status/observed", 512}}},
    {44, {tree(overInterfaces({"eth@n1", "eth@n2"}, WQT_OPSTATE_UNKNOWN), twoNodes)}, interfacesUp, {{"on f@n1"}}, {{"f@n1", WQT_OPSTATE_ONLINE}},
     {{"rg1", "status/observed", 512}}},
    // A group placed while the group it depends on has failed, and placed again once that
    // group runs again.
    {44, {trees(related(Relation::DEPENDSON, 2, 1)), failsForGood("b")}, then(requestOn("rgA", REQUEST_START), {}, resetTree("rgB", "b")), {{"reset b"}, {"on b"}, {"on a"}},
     {{"a", WQT_OPSTATE_ONLINE}, {"b", WQT_OPSTATE_ONLINE}}, {{"rgA", "status/observed", 512}}},
    // An online that times out while its resource stays Pending Online is ordered again (the
    // daemon refuses it: the resource is pending), and the maximum time-out ends the series:
    // Failed offline, and the group, which cannot be placed elsewhere, Failed offline too.
    {46, {checked(tree(oneApp(2)))}, pendingTimesOut, {{"on app"}, {"on app"}}, {{"app", WQT_OPSTATE_PENDING_ONLINE}},
     {{"app", "policy/failed", 1}, {"app", "status/observed", 8}, {"rg1", "status/observed", 8}, {"rg1", "status/binding", 0, 0x7}}},
    // A start that failed for good with nothing to restart (its manager reports it offline)
    // is placed again at once: the floating resource starts on the other node.
    {47, {tree(floatingIp(2), twoNodes)}, fRetriesUsedUp, {{"on f@n2"}}, {{"f@n2", WQT_OPSTATE_ONLINE}},
     {{"f@n1", "policy/failed", 1}, {"rg1", "status/observed", 512}}},
    {45, {rg1Online, operatorLock}, nothingThen(fails("app"), operatorUnlock), {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    // Configuration locks, probes and nodes that come up.
    {28, {tree(oneApp(2))}, then(gives(RC_OK, [](PolicyDriver &r) { return r.lockTrees({"rg1"}); }), {{"rg1", "lock/status", 1}},
                                 nothingThen(start, gives(RC_OK, [](PolicyDriver &r) { return r.unlockTrees({"rg1"}); }))),
     {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "lock/status", 0}}},
    {29, {rg1Online}, gives(RC_NOGO, [](PolicyDriver &r) { return r.lockTrees({"rg1"}); }), {}, {{"app", WQT_OPSTATE_ONLINE}},
     {{"rg1", "lock/status", 0}, {"rg1", "lock/count", 0}, {"rg1", "request/lock", 0}}},
    {35, {rg1Online}, gives(RC_NOGO, [](PolicyDriver &r) { return r.excludeIfEmpty("n1"); }), {}, {{"app", WQT_OPSTATE_ONLINE}},
     {{"n1", "%bd:nodeEmpty", 1}, {"n1", "node/excluded", 0}}},
    {38, {tree(oneApp(2)), node1Down}, then(start, {{"app", "status/binding", 8}, {"rg1", "status/binding", 0x10}, {"rg1", "status/observed", 2}}, node1Up),
     {{"on app"}}, {{"app", WQT_OPSTATE_ONLINE}}, {{"rg1", "status/observed", 512}}},
    {39, {rg1Online}, then(deactivate, {}, gives(RC_OK, [](PolicyDriver &r) { return r.testTree("rg1"); })),
     {{"off app"}}, {{"app", WQT_OPSTATE_OFFLINE}}, {{"rg1", "status/observed", 4}}},
};

TEST_P(Scenario, BehavesAsTheTableSays) {
  const Row &row = GetParam();
  for (const Step &step : row.initial) {
    step(*this);
    run();
  }
  if (world == nullptr) nodes({{"n1"}});
  row.event(*this);
  Rounds rounds = observed;
  for (const Strings &round : run()) rounds.push_back(round);
  if (row.number == 9 || row.number == 10) {
    // The daemon's retries: the same order after each time-out, then nothing.
    ASSERT_FALSE(observed.empty());
    for (const Strings &round : observed) EXPECT_EQ(round, observed.front());
    rounds.clear();
  }
  const std::vector<std::map<char, std::string>> readings = {{{'X', "n1"}, {'Y', "n2"}}, {{'X', "n2"}, {'Y', "n1"}}};
  const auto *reading = &readings.front();
  for (const auto &candidate : readings)
    if (expected(row.orders, candidate) == rounds) reading = &candidate;
  EXPECT_EQ(rounds, expected(row.orders, *reading));
  Strings notices;
  for (const std::string &notice : row.notices) {
    const std::size_t at = notice.find('@');
    const ReplayObject *object = replay.findObject(notice.substr(at + 1));
    notices.push_back(notice.substr(0, at + 1) + (object != nullptr ? object->engineName : notice.substr(at + 1)));
  }
  EXPECT_EQ(this->notices, notices);
  for (const auto &[resource, state] : row.world) EXPECT_EQ(world->state(read(resource, *reading)), state) << resource;
  for (const Check &check : row.checks) {
    const std::string object = read(check.object, *reading);
    const std::uint32_t value = check.reported ? reportedValue(object, check.variable) : var(object, check.variable);
    EXPECT_EQ(value & check.mask, check.value) << object << " " << check.variable << (check.reported ? " reported" : "");
  }
  EXPECT_EQ(world->violations(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Rows, Scenario, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           // A row given again in another form is told by its count.
                           const auto same = std::count_if(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(info.index),
                                                           [&](const Row &row) { return row.number == info.param.number; });
                           return "row" + std::to_string(info.param.number) + (same > 0 ? "_" + std::to_string(same + 1) : "");
                         });

}  // namespace
}  // namespace policy_test
