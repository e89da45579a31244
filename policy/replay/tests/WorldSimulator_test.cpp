/*
 * Tests the simulated world that stands in for resource managers and daemon: it harvests the
 * engine's orders, answers them and feeds the answers back. A test builds a WorldSimulator on a
 * started replay and calls runToQuiescence, whose argument bounds the rounds in case the two keep
 * each other busy. Results are then read from both sides, the world's states and answers and the
 * engine's variables. The world keeps its answers from run to run, and cases that share one world
 * depend on their order.
 */
#include "policy/replay/WorldSimulator.h"

#include <gtest/gtest.h>

#include <functional>

#include "policy/replay/tests/ReplayFixture.h"

using namespace bridge_replay;

namespace {

using WorldSimulatorTest = ReplayFixture;

// Lets a table row name just the flag that differs from the default behaviour. A plain function
// pointer is enough because the lambdas passed capture nothing.
WorldSimulator::Behaviour behaviour(void (*set)(WorldSimulator::Behaviour &)) {
  WorldSimulator::Behaviour b;
  set(b);
  return b;
}

// One replay at a time: the engine is one per process. The fixture orders a fixed resource online whenever it is reported offline; the world
// answers and the runs settle (or not) as each manager behaves.
TEST(WorldSimulator, AnswersOrdersAsTheManagerBehaves) {
  // When quiescent is false, the state, progress and answers of the row are not compared.
  struct Case {
    const char *name;
    WorldSimulator::Behaviour behaviour;
    bool quiescent;
    wqt_opstate_t state;
    std::uint32_t progress;
    std::vector<std::string> answers;
  };
  const std::string app = "app/Fixed/VEK.Test/n1";
  const Case cases[] = {
      {"answers", {}, true, WQT_OPSTATE_ONLINE, 2,
       {"returnAction " + app + " 1", "reportState " + app + " 5", "reportState " + app + " 1"}},
      {"no answer", behaviour([](auto &b) { b.noAnswer = true; }), true, WQT_OPSTATE_OFFLINE, 0, {}},
      {"online times out", behaviour([](auto &b) { b.onlineTimesOut = true; }), true, WQT_OPSTATE_OFFLINE, 4,
       {"returnAction " + app + " 1", "reportAction " + app + " 25"}},
      {"refused", behaviour([](auto &b) { b.rejectOrders = true; }), true, WQT_OPSTATE_OFFLINE, 1,
       {"rejectAction " + app + " 23"}},
      // Failed offline is reset, reset offline is started again, and so on.
      {"fails on start", behaviour([](auto &b) { b.failOnStart = true; }), false, WQT_OPSTATE_OFFLINE, 2, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop so that the replay of one row is destroyed before the next is made.
    // This is also why the test is a plain TEST: the fixture would hold a second replay of its
    // own.
    BridgeReplay replay;
    ASSERT_EQ(replay.loadEngineFile(BridgeReplay::encodeProgram(ReplayFixture::program("replay_contract.tvs"))), RC_OK);
    ASSERT_EQ(replay.startEngine({{"n1"}}), RC_OK);
    replay.syncTrees({{"rg1", 2, {fixed("app", "n1")}}});
    // The report comes before the world exists, so the first round has to pick up the order it
    // causes.
    replay.reportState("app", WQT_OPSTATE_OFFLINE);
    WorldSimulator world(replay);
    world.configure("app", c.behaviour);
    const auto rounds = world.runToQuiescence(12);
    EXPECT_EQ(world.quiescent(), c.quiescent);
    EXPECT_EQ(world.violations(), std::vector<std::string>{});
    // Must stop the test here, as front() on an empty vector is undefined.
    ASSERT_FALSE(rounds.empty());
    const auto &first = rounds.front();
    EXPECT_NE(std::find_if(first.begin(), first.end(), [&](const HarvestedOrder &o) {
                return o.describe() == "ClusterManager:1@" + app;
              }), first.end());
    // A run that does not settle has to use up all 12 rounds. Where in its cycle it is cut off
    // says nothing about the manager, so the remaining checks are skipped.
    if (!c.quiescent) {
      EXPECT_EQ(rounds.size(), 12u);
      continue;
    }
    EXPECT_EQ(world.state("app"), c.state);
    EXPECT_EQ(world.answers(), c.answers);
    EXPECT_EQ(replay.variable("app", "order/automation/progress"), c.progress);
  }
}

TEST_F(WorldSimulatorTest, OfflineAndNodeLoss) {
  start({{"n1"}, {"n2"}});
  replay.syncTrees({{"rg1", 2, {fixed("app", "n1"), fixed("db", "n2")}}});
  replay.reportState("app", WQT_OPSTATE_OFFLINE);
  WorldSimulator world(replay);
  world.runToQuiescence(10);
  ASSERT_TRUE(world.quiescent());
  EXPECT_EQ(world.state("app"), WQT_OPSTATE_ONLINE);

  // Suspended recovery and online: the fixture stops it, and does not start it again.
  replay.setSuspended("app", true);
  const auto stop = world.runToQuiescence(10);
  ASSERT_TRUE(world.quiescent());
  ASSERT_FALSE(stop.empty());
  // Equality rather than a search: the stop has to be the sole order of the first round, with no
  // start beside it.
  EXPECT_EQ(described(stop.front()), std::vector<std::string>{"ClusterManager:2@app/Fixed/VEK.Test/n1"});
  EXPECT_EQ(world.state("app"), WQT_OPSTATE_OFFLINE);

  // Orders to a resource on a node that is down are refused for the lost node.
  world.nodeDown("n2");
  // nodeDown leaves two marks on the node, the reported state and the suspension, which is why the
  // node is resumed as well as brought up further down.
  EXPECT_EQ(replay.variable("n2", "status/reported"), 4u);
  EXPECT_EQ(replay.variable("n2", "flag/suspended"), 1u);
  replay.reportState("db", WQT_OPSTATE_OFFLINE);
  world.runToQuiescence(10);
  EXPECT_TRUE(world.quiescent());
  // The same reason value that an excluded node gives in the daemon checks test below.
  EXPECT_EQ(replay.variable("db", "order/automation/progress/reason"), 0x20u);
  world.resumeNode("n2");
  // Changes the world's state of db while its node is still down. The engine learns of it through
  // nodeUp, as the reported 512 of db shows.
  world.setState("db", WQT_OPSTATE_ONLINE);
  world.nodeUp("n2");
  EXPECT_EQ(replay.variable("n2", "status/reported"), 512u);
  EXPECT_EQ(replay.variable("db", "status/reported"), 512u);
  world.runToQuiescence(10);
  EXPECT_TRUE(world.quiescent());
  EXPECT_EQ(world.violations(), std::vector<std::string>{});
}

TEST_F(WorldSimulatorTest, DaemonChecksRefuseWhatTheDaemonWouldNotSend) {
  start({{"n1"}, {"n2"}});
  replay.syncTrees({{"rg1", 2, {fixed("app", "n1"), fixed("db", "n2")}}});
  WorldSimulator world(replay);
  // Without this the world would answer by its configured behaviour and not look at quorum,
  // session, exclusion or mode first.
  world.checkActionsAsTheDaemon(true);
  struct Case {
    const char *name;
    std::function<void()> set;
    std::string answer;
    std::uint32_t reason;
  };
  const std::string app = "app/Fixed/VEK.Test/n1";
  // The rows must stay in this order, since a row first lifts the condition of the row before: the
  // session case restores quorum, the exclusion case restores the session, the manual mode case
  // includes n1 again. Otherwise two conditions would hold at once and the answer could name the
  // wrong one.
  const Case cases[] = {
      {"no quorum", [&] { replay.setQuorum(false, false); }, "rejectAction " + app + " 3", 0x8},
      {"no session", [&] { replay.setQuorum(true, false), replay.setSession(false); }, "rejectAction " + app + " 4", 0x10},
      {"node excluded", [&] { replay.setSession(true), replay.excludeNode("n1"); }, "rejectAction " + app + " 6", 0x20},
      {"manual mode", [&] { replay.includeNode("n1"), world.setState("app", static_cast<wqt_opstate_t>(130)); },
       "rejectAction " + app + " 21", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Away from offline and back, for the fixture's rule to order the online again.
    replay.reportState("app", WQT_OPSTATE_PENDING_OFFLINE);
    replay.endSequence();
    // Set between the two reports, so the condition already holds when the offline report makes
    // the engine order the online.
    c.set();
    replay.reportState("app", WQT_OPSTATE_OFFLINE);
    world.runToQuiescence(10);
    EXPECT_TRUE(world.quiescent());
    ASSERT_FALSE(world.answers().empty());
    // Looks at the last answer because the list grows over the rows.
    EXPECT_EQ(world.answers().back(), c.answer);
    EXPECT_EQ(replay.variable("app", "order/automation/progress"), 1u);
    EXPECT_EQ(replay.variable("app", "order/automation/progress/reason"), c.reason);
  }
  // Lifts the last condition, manual mode. The same pair of reports now brings app online, which
  // shows that the four refusals left nothing behind that blocks a later start.
  world.setState("app", WQT_OPSTATE_OFFLINE);
  replay.reportState("app", WQT_OPSTATE_PENDING_OFFLINE);
  replay.endSequence();
  replay.reportState("app", WQT_OPSTATE_OFFLINE);
  world.runToQuiescence(10);
  EXPECT_EQ(world.state("app"), WQT_OPSTATE_ONLINE);
  EXPECT_EQ(world.violations(), std::vector<std::string>{});
}

}  // namespace
