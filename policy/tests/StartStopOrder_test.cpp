// Groups of several members on one node: start and stop order along the managed
// relationships, a failing supporter, and a member that cannot be controlled.
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

// Besides serving TEST_F, this fixture is built directly by the conditional test, once per case.
// The using declarations therefore make the inherited members it needs public.
class StartStopOrder : public PolicyFixture {
 public:
  // An empty body makes the class concrete, so it can be constructed outside TEST_F, whose own
  // subclasses override it.
  void TestBody() override {}
  using PolicyFixture::on;
  using PolicyFixture::orders;
  using PolicyFixture::replay;
  using PolicyFixture::start;

 protected:
  // rg1 {db, app DependsOn db, web StartsAfter app} on n1, every member reported Offline.
  void define(std::uint32_t nominal, bool dbControllable = true) {
    start();
    GroupConfig rg1{"rg1", nominal, {fixed("db", "n1"), fixed("app", "n1"), fixed("web", "n1")}};
    // Index 0 is db, so the order of the member list above matters here.
    rg1.resources[0].controllable = dbControllable;
    rg1.relationships = {{"app", Relation::DEPENDSON, {"db"}}, {"web", Relation::STARTAFTER, {"app"}}};
    ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
    end();
    // Each member needs a known state before the first orders() check; the reports come in only
    // after the whole tree is synced.
    for (const char *member : {"db", "app", "web"}) ASSERT_EQ(replay.reportState(member, WQT_OPSTATE_OFFLINE), RC_OK);
  }
  // The member accepted its order and reached the state.
  void reach(const char *member, ActType act, wqt_opstate_t state) {
    // The order is accepted before the state is reported, and act must name the order the member
    // was given.
    ASSERT_EQ(replay.returnAction(ACCEPTED_RC, member, act), RC_OK);
    ASSERT_EQ(replay.reportState(member, state), RC_OK);
  }
  // Started in order, all three Online.
  void online() {
    define(1);
    // With all three Offline only db may start: app waits for db and web for app. Each Online
    // report then releases exactly the next member.
    ASSERT_EQ(orders(), Strings{on("db")});
    reach("db", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
    ASSERT_EQ(orders(), Strings{on("app")});
    reach("app", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
    ASSERT_EQ(orders(), Strings{on("web")});
    reach("web", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
    ASSERT_EQ(orders(), Strings{});
  }
};

TEST_F(StartStopOrder, MembersStartAfterWhatTheyDependOnOrStartAfter) {
  online();
  EXPECT_TRUE(replay.resource("app")->hasRelationship(ZelRelationship::FORWARD, "bind/DependsOn"));
  EXPECT_TRUE(replay.resource("web")->hasRelationship(ZelRelationship::FORWARD, "bind/StartsAfter"));
  EXPECT_TRUE(replay.resource("app")->hasRelationship(ZelRelationship::FORWARD, "DependsOn"))
      << "actualized by the binder for the daemon's supporter list";
  EXPECT_EQ(var("rg1", "status/observed"), 512u);
}

TEST_F(StartStopOrder, AStopTakesDependentsDownBeforeTheirSupporter) {
  online();
  Request stop;
  stop.action = REQUEST_STOP;
  ASSERT_EQ(replay.modifyAttrRequests("rg1", {stop}), RC_OK);
  // web only StartsAfter app, so it need not be down first and both stops come in one batch. db is
  // held back because app still depends on it.
  EXPECT_EQ(orders(), sorted({off("app"), off("web")}));
  reach("web", ACT_SEND_OFFLINE, WQT_OPSTATE_OFFLINE);
  // web being down releases nothing. app's stop is still unanswered, yet the list is empty,
  // because orders() gives only what was issued since the previous call.
  EXPECT_EQ(orders(), Strings{});
  reach("app", ACT_SEND_OFFLINE, WQT_OPSTATE_OFFLINE);
  // Only app's Offline report frees db, the last member to stop.
  EXPECT_EQ(orders(), Strings{off("db")});
  reach("db", ACT_SEND_OFFLINE, WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(orders(), Strings{});
  EXPECT_EQ(var("rg1", "status/observed"), 4u);
  EXPECT_EQ(var("rg1", "status/binding"), 1u);
}

TEST_F(StartStopOrder, AFailedSupporterTakesItsDependentDownAndBothComeBack) {
  online();
  ASSERT_EQ(replay.reportState("db", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  // The failure brings two orders at once: app must go down with its supporter, and db is started
  // again without waiting for app.
  EXPECT_EQ(orders(), sorted({off("app"), on("db")}));
  reach("app", ACT_SEND_OFFLINE, WQT_OPSTATE_OFFLINE);
  // app is Offline and wanted online, but db has not yet reported Online, so app's start is held
  // back.
  EXPECT_EQ(orders(), Strings{});
  reach("db", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(orders(), Strings{on("app")});
  reach("app", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(orders(), Strings{});
  EXPECT_EQ(var("web", "status/observed"), 512u) << "StartsAfter does not stop web";
}

TEST_F(StartStopOrder, AnUncontrollableMemberIsNeverOrderedButCounts) {
  define(1, false);
  // db gets no start although it is Offline, and it still blocks app, so there is nothing to order
  // at all.
  EXPECT_EQ(orders(), Strings{});
  // Only a state is reported here, with no returnAction, since no order was given that could be
  // accepted.
  ASSERT_EQ(replay.reportState("db", WQT_OPSTATE_ONLINE), RC_OK);
  EXPECT_EQ(orders(), Strings{on("app")});
  reach("app", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(orders(), Strings{on("web")});
  reach("web", ACT_SEND_ONLINE, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(orders(), Strings{});
  EXPECT_EQ(var("rg1", "status/observed"), 512u);
}

// web StartsAfter db with a condition: whether web waits for db depends on db's state when
// web could start; a relationship in force waits until db is online.
TEST(ConditionalStartOrder, ARelationshipInForceWaitsForItsSupporter) {
  struct Case {
    Condition condition;
    wqt_opstate_t db;
    bool waits;
  };
  // A condition that does not hold takes the relationship out of force. IFNOTOFFLINE with db
  // OFFLINE lets web start at once, while the same condition with db PENDING_ONLINE makes it wait.
  const Case cases[] = {
      {Condition::NOCONDITION, WQT_OPSTATE_OFFLINE, true},     {Condition::IFNOTOFFLINE, WQT_OPSTATE_OFFLINE, false},
      {Condition::IFNOTOFFLINE, WQT_OPSTATE_PENDING_ONLINE, true}, {Condition::IFOFFLINE, WQT_OPSTATE_OFFLINE, true},
      {Condition::IFOFFLINE, WQT_OPSTATE_PENDING_ONLINE, false}, {Condition::IFONLINE, WQT_OPSTATE_OFFLINE, false},
      {Condition::IFNOTONLINE, WQT_OPSTATE_PENDING_ONLINE, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "condition " << static_cast<int>(c.condition) << " db " << c.db);
    StartStopOrder order;
    order.start();
    GroupConfig rg1{"rg1", 1, {fixed("db", "n1"), fixed("web", "n1")}};
    rg1.resources[0].state = c.db;
    rg1.relationships = {{"web", Relation::STARTAFTER, {"db"}, c.condition}};
    ASSERT_EQ(order.replay.syncTrees({rg1}), RC_OK);
    // db's state is reported before web's, so the condition has it to go by when web becomes able
    // to start.
    ASSERT_EQ(order.replay.reportState("db", c.db), RC_OK);
    ASSERT_EQ(order.replay.reportState("web", WQT_OPSTATE_OFFLINE), RC_OK);
    const Strings first = order.orders();
    // Only web's start is counted, because the first batch may also hold an order for db, which is
    // not under test.
    EXPECT_EQ(std::count(first.begin(), first.end(), order.on("web")), c.waits ? 0 : 1);
    if (!c.waits) continue;
    ASSERT_EQ(order.replay.reportState("db", WQT_OPSTATE_ONLINE), RC_OK);
    // db being online satisfies the relationship, so web's start must now be the one new order.
    EXPECT_EQ(order.orders(), Strings{order.on("web")});
  }
}

}  // namespace
}  // namespace policy_test
