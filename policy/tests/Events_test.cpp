// The policy's events as the publisher reads them: the rows of a table of scenarios with the
// cells that decide the publisher's reason and the reason its filter then gives; the node
// leave with and without active resources; the exclusion that raises no event; the initial
// event of a new subscription; one row per resource and work item in the common case.
#include <functional>

#include "policy/replay/EventRows.h"
#include "policy/tests/SettledFixture.h"

namespace policy_test {
namespace {

class Events;
using Step = std::function<void(Events &)>;

// A row expected of an object ("" for the domain row): the cells it must carry, and the
// reason the filter gives it; without a reason, the object gives no row at all.
struct ExpectedRow {
  std::string object;
  std::vector<std::pair<std::string, int>> cells;
  std::string reason;
  int severity = 0;  // 0: not checked
};

struct EventScenario {
  std::string name;
  std::vector<NodeConfig> nodes;
  std::vector<GroupConfig> trees;
  Step before;  // run to quiescence before the rows are taken
  Step step;    // its rows are checked
  std::vector<ExpectedRow> rows;
};

void PrintTo(const EventScenario &scenario, std::ostream *os) { *os << scenario.name; }

class Events : public SettledFixture {
 public:
  // The rows published since the last call.
  std::vector<EventRow> newRows() {
    std::vector<std::vector<unsigned char>> vectors = replay.events();
    std::vector<std::vector<unsigned char>> fresh(vectors.begin() + static_cast<std::ptrdiff_t>(iv_seen), vectors.end());
    iv_seen = vectors.size();
    return eventRows(fresh);
  }
  std::vector<EventRow> rowsOf(const std::vector<EventRow> &rows, const std::string &object) {
    if (!object.empty()) return statusRowsOf(rows, replay.engineName(object));
    std::vector<EventRow> domain;
    for (const EventRow &row : rows) {
      if (row.category() == 23) domain.push_back(row);
    }
    return domain;
  }

 private:
  std::size_t iv_seen = 0;
};

class EventTable : public Events, public ::testing::WithParamInterface<EventScenario> {};

std::string describe(const EventRow &row) {
  std::string text = row.resource() + " " + row.reasons;
  for (const auto &[name, cell] : row.cells) text += " " + name + "=" + std::to_string(cell.number);
  return text;
}

TEST_P(EventTable, RowsCarryTheCellsThatGiveThePublishersReason) {
  const EventScenario &scenario = GetParam();
  begin(scenario.nodes, scenario.trees);
  if (scenario.before) {
    scenario.before(*this);
    settle();
  }
  newRows();
  scenario.step(*this);
  settle();
  const std::vector<EventRow> rows = newRows();
  for (const EventRow &row : rows) EXPECT_NE(row.category(), 0) << "every vector reads as event rows";
  for (const ExpectedRow &expected : scenario.rows) {
    const std::vector<EventRow> of = rowsOf(rows, expected.object);
    if (expected.reason.empty()) {
      EXPECT_EQ(of.size(), 0u) << expected.object << " gives no row";
      continue;
    }
    bool found = false;
    for (const EventRow &row : of) {
      bool matches = true;
      for (const auto &[name, value] : expected.cells) matches = matches && row.number(name) == value;
      if (!matches) continue;
      found = true;
      EXPECT_TRUE(row.published) << describe(row);
      EXPECT_TRUE(row.hasReason(expected.reason)) << describe(row);
      if (expected.severity != 0) {
        EXPECT_EQ(row.severity, expected.severity) << describe(row);
      }
    }
    std::string seen;
    for (const EventRow &row : of) seen += "\n  " + describe(row);
    EXPECT_TRUE(found) << expected.object << " " << expected.reason << "; rows:" << seen;
  }
}

// rgA AntiCollocated rgB, floating over n1 and n2, priorities 5 and 1.
std::vector<GroupConfig> apart() {
  GroupConfig rgA{"rgA", 2, {down(floating("fA", {"n1", "n2"}))}};
  GroupConfig rgB{"rgB", 2, {down(floating("fB", {"n1", "n2"}))}};
  rgA.priority = 5;
  rgB.priority = 1;
  rgA.relationships = {{"rgA", Relation::ANTICOLLOCATE, {"rgB"}}};
  return {rgA, rgB};
}
const std::vector<NodeConfig> oneNode = {{"n1"}};
const std::vector<NodeConfig> twoNodes = {{"n1"}, {"n2"}};
const std::vector<NodeConfig> node2Down = {{"n1"}, {"n2", NODE_DOWN}};

Step startRg1 = [](Events &e) { e.request("rg1", REQUEST_START); };
Step leaves(const char *node) {
  return [node](Events &e) { e.world->nodeDown(node); };
}

const EventScenario scenarios[] = {
    {"a group starts and its member reaches Online", oneNode, {appGroup(2)}, nullptr, startRg1,
     {{"app", {{"resource/nature", 1}, {"status/observed", 512}, {"old_pub/status/observed", 256}, {"status/compound", 64}},
       "ResourceOnline", 20},
      {"app", {{"status/observed", 512}}, "StatusObservedChanged"},
      {"rg1", {{"resource/nature", 8}, {"old_pub/status/compound", 64}}, "StartedAutomation"},
      {"rg1", {{"resource/nature", 8}, {"status/compound", 64}}, "FinishedAutomation"}}},
    {"a stopped member reaches Offline", oneNode, {appGroup(1)}, nullptr,
     [](Events &e) { e.request("rg1", REQUEST_STOP); },
     {{"app", {{"resource/nature", 1}, {"status/observed", 4}, {"status/compound", 64}, {"status/desired", 2}},
       "ResourceOffline"},
      {"app", {{"status/desired", 2}, {"old_pub/status/desired", 1}}, "StatusDesiredChanged"}}},
    {"a member fails for good", oneNode, {appGroup(1)},
     [](Events &e) { e.world->configure("app", {.failOnStart = true}); },
     [](Events &e) {
       e.world->setState("app", WQT_OPSTATE_FAILED_OFFLINE);
       ASSERT_EQ(e.replay.reportState("app", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
     },
     {{"app", {{"resource/nature", 1}, {"status/observed", 8}, {"status/compound", 1}}, "ResourceBroken", 50}}},
    {"a group of the lowest priority is sacrificed", node2Down, apart(), nullptr,
     [](Events &e) {
       e.request("rgA", REQUEST_START);
       e.request("rgB", REQUEST_START);
     },
     {{"rgB", {{"status/binding", 16}}, "ResourceSacrificed", 50}}},
    {"a member of a locked tree is inhibited", oneNode, {appGroup(2)}, nullptr,
     [](Events &e) { ASSERT_EQ(e.replay.lockTree("rg1"), RC_OK); },
     {{"app", {{"resource/nature", 1}, {"status/startable", 4}}, "ResourceInhibited"}}},
    {"a node leaves while a resource runs on it", twoNodes, {appGroup(1)}, nullptr, leaves("n1"),
     {{"n1", {{"resource/nature", 32}, {"status/observed", 1}, {"old_pub/status/observed", 512}, {"%bd:nodeEmpty", 1}},
       "SystemLeftCluster", 50}}},
    {"an empty node leaves", twoNodes, {appGroup(1)}, nullptr, leaves("n2"),
     {{"n2", {{"resource/nature", 32}, {"status/observed", 1}, {"old_pub/status/observed", 512}, {"%bd:nodeEmpty", 0}},
       "SystemLeftCluster", 30}}},
    {"a node joins", node2Down, {appGroup(1)}, nullptr, [](Events &e) { e.world->nodeUp("n2"); },
     {{"n2", {{"resource/nature", 32}, {"status/observed", 512}}, "SystemJoinedCluster"}}},
    {"a fixed resource is gone when its node's suspension ends", twoNodes, {appGroup(1)}, leaves("n1"),
     [](Events &e) { e.world->resumeNode("n1"); },
     {{"app", {{"resource/nature", 1}, {"status/observed", 2}, {"node/excluded", 0}}, "SystemGone", 50}}},
    {"a node is excluded", twoNodes, {appGroup(1)}, nullptr,
     [](Events &e) { ASSERT_EQ(e.replay.excludeNode("n1"), RC_OK); },
     {{"n1", {{"resource/nature", 32}, {"node/excluded", 1}, {"old_pub/node/excluded", 0}}, "StartedMaintenance"}}},
    {"an empty node excluded if empty raises no event", twoNodes, {appGroup(1)}, nullptr,
     [](Events &e) { ASSERT_EQ(e.replay.excludeIfEmpty("n2"), RC_OK); }, {{"n2", {}, ""}}},
    {"quorum is lost", oneNode, {appGroup(1)}, nullptr,
     [](Events &e) { ASSERT_EQ(e.replay.setQuorum(false, false), RC_OK); },
     {{"", {{"resource/nature", 64}, {"flag/quorum", 1}, {"old_pub/flag/quorum", 0}}, "NoQuorum", 50},
      {"", {{"flag/quorum", 1}}, "StatusQuorumChanged"}}},
    {"the session is lost", oneNode, {appGroup(1)}, nullptr,
     [](Events &e) { ASSERT_EQ(e.replay.setSession(false), RC_OK); },
     {{"", {{"flag/session", 1}, {"old_pub/flag/session", 0}}, "StatusSessionChanged"}}},
    {"a subscription asks for the initial event of an online resource", oneNode, {appGroup(1)}, nullptr,
     [](Events &e) { ASSERT_EQ(e.replay.modifyAttrSubscriptionList("app", {{"console", 2, 1}}), RC_OK); },
     {{"app", {{"status/observed", 512}, {"old_pub/status/observed", 512}, {"status/compound", 64},
               {"old_pub/status/compound", 64}}, "ResourceOnline"}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, EventTable, ::testing::ValuesIn(scenarios));

TEST_F(Events, AnExclusionWithTheNoEventBitRaisesNoRowButExcludesAndItsEndIsReported) {
  begin(twoNodes, {appGroup(1)});
  newRows();
  ASSERT_EQ(replay.excludeIfEmpty("n2"), RC_OK);
  settle();
  EXPECT_EQ(rowsOf(newRows(), "n2").size(), 0u);
  EXPECT_EQ(var("n2", "node/excluded"), 0x80000001u);
  EXPECT_EQ(var("n2", "flag/excluded"), 1u) << "the exclusion acts";
  EXPECT_EQ(var("n2", "old_pub/node/excluded"), 1u) << "the shadow holds the plain value";
  ASSERT_EQ(replay.includeNode("n2"), RC_OK);
  settle();
  const std::vector<EventRow> rows = rowsOf(newRows(), "n2");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number("node/excluded"), 0);
  EXPECT_EQ(rows[0].number("old_pub/node/excluded"), 1);
  EXPECT_TRUE(rows[0].hasReason("FinishedMaintenance")) << describe(rows[0]);
}

// The initial event on each kind of object: one row with its current values, the request
// reset, and the evaluation the daemon stops on gives 0.
TEST_F(Events, TheInitialEventOfEachKindOfObjectIsOneRowOfItsCurrentValues) {
  GroupConfig tree = appGroup(1);
  tree.resources.push_back(down(floating("ip", {"n1", "n2"})));
  tree.outside = {interface("m", "n1"), interface("m", "n2")};
  tree.equivalencies = {{"eqv", {"m@n1", "m@n2"}}};
  tree.relationships = {{"ip", Relation::DEPENDSON, {"eqv"}}};
  begin(twoNodes, {tree});
  const std::vector<std::pair<const char *, int>> objects = {
      {"app", 1}, {"ip", 2}, {"rg1", 8}, {"eqv", 16}, {"n1", 32}};
  for (const auto &[object, nature] : objects) {
    newRows();
    const std::size_t calls = replay.facadeCalls().size();
    const std::uint64_t passes = replay.evaluationPasses();
    // The bridge fails the command on an evaluation whose result is not 0.
    ASSERT_EQ(replay.modifyAttrSubscriptionList(object, {{"console", 2, 1}}), RC_OK) << object;
    EXPECT_GT(replay.evaluationPasses(), passes) << object << ": evaluated within the command";
    end();
    const std::vector<EventRow> rows = rowsOf(newRows(), object);
    ASSERT_EQ(rows.size(), 1u) << object;
    EXPECT_EQ(rows[0].number("resource/nature"), nature);
    EXPECT_EQ(rows[0].number("status/observed"), rows[0].number("old_pub/status/observed")) << object;
    EXPECT_EQ(var(object, "resource/initial/event"), 0u) << object;
    // Only the replay records its facade calls: there the evaluation's own result shows.
    if (replay.throughDaemonModel()) continue;
    bool evaluated = false;
    for (std::size_t i = calls; i < replay.facadeCalls().size(); ++i) {
      const FacadeCall &call = replay.facadeCalls()[i];
      if (call.call != "Zel_Ins_Evaluate") continue;
      evaluated = true;
      EXPECT_EQ(call.result, 0) << object;
    }
    EXPECT_TRUE(evaluated) << object;
  }
}

// Subscriptions of any family, and several subscribers, still give one row per event.
TEST_F(Events, SubscriptionsOfAnyFamilyAddSubscribersButNoRows) {
  begin(oneNode, {appGroup(1)});
  ASSERT_EQ(replay.modifyAttrSubscriptionList(
                "app", {{"a", 0}, {"b", 4}, {"c", 0x80000000u}, {"d", 0xFFFFFFFFu}, {"e", 2}, {"f", 3}}),
            RC_OK);
  settle();
  newRows();
  ASSERT_EQ(replay.reportState("app", static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE | WQT_OPSTATE_MANUAL_MODE)),
            RC_OK);
  end();
  const std::vector<EventRow> rows = rowsOf(newRows(), "app");
  ASSERT_EQ(rows.size(), 1u) << "one row per resource for a work item that settles at once";
  EXPECT_EQ(rows[0].number("status/startable"), 4);
  EXPECT_TRUE(rows[0].hasReason("ResourceInhibited")) << describe(rows[0]);
}

// A resource id as long as an engine name may be fits its cell whole.
TEST_F(Events, ALongResourceIdFitsItsCell) {
  const std::string name(200, 'x');
  begin(oneNode, {{"rg1", 1, {down(fixed(name, "n1"))}}});
  const std::string engineName = replay.engineName(name);
  ASSERT_LE(engineName.size(), 255u);
  const std::vector<EventRow> rows = statusRowsOf(eventRows(replay.events()), engineName);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().resource(), engineName);
}

// A configuration replaced whole: every row reads, within a few per resource, and no
// evaluation reaches the pass cap (the invariants check it after every sequence); the same
// configuration passed again gives only the engine's own configuration events.
TEST_F(Events, AConfigurationPassOfManyGroupsGivesBoundedRows) {
  std::vector<GroupConfig> trees;
  for (int i = 0; i < 100; ++i) trees.push_back({"rg" + std::to_string(i), 2, {down(fixed("r" + std::to_string(i), "n1"))}});
  begin(oneNode, {});
  newRows();
  ASSERT_EQ(replay.syncTrees(trees), RC_OK);
  end();
  const std::vector<EventRow> rows = newRows();
  std::size_t status = 0;
  for (const EventRow &row : rows) status += row.category() == 21 ? 1 : 0;
  EXPECT_GE(status, 200u) << "each group and its member";
  EXPECT_LE(rows.size(), 200u * 8) << "a few rows per resource";
  ASSERT_EQ(replay.syncTrees(trees), RC_OK);
  end();
  const std::vector<EventRow> again = newRows();
  std::size_t configuration = 0;
  for (const EventRow &row : again) configuration += row.category() / 10 == 1 ? 1 : 0;
  EXPECT_EQ(configuration, again.size()) << "an unchanged pass changes no status";
  EXPECT_LE(configuration, 200u) << "the engine's own configuration events only";
}

}  // namespace
}  // namespace policy_test
