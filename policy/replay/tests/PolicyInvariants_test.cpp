/*
 * Breaks placement, order and configuration rules on purpose and compares the violation texts that
 * PolicyInvariants gives back. A test starts a replay, syncs trees, reports states and closes the
 * sequence before it asks for violations. Asking also consumes them, so a call that expects an
 * empty list both proves the setup sound and clears the ground for the next step. Where the engine
 * would not reach a conflict by itself, the test writes engine variables directly.
 */
#include "policy/replay/PolicyInvariants.h"

#include <gtest/gtest.h>

#include "policy/replay/tests/ReplayFixture.h"

using namespace bridge_replay;

namespace {

using PolicyInvariantsTest = ReplayFixture;

// A substring match, because the checked programs give several violations at once and a test pins
// only the part that matters to it.
bool mentions(const std::vector<std::string> &lines, const std::string &part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) { return line.find(part) != std::string::npos; });
}

TEST_F(PolicyInvariantsTest, FindsEveryFaultOfTheFaultsProgram) {
  start({{"n1"}}, "replay_faults.tvs");
  EXPECT_EQ(violations(), std::vector<std::string>{});  // the start itself is sound
  replay.syncTrees({{"rg1", 2, {fixed("app", "n1")}}});
  replay.reportState("app", WQT_OPSTATE_OFFLINE);
  replay.endSequence();
  const std::vector<std::string> found = violations();
  EXPECT_TRUE(mentions(found, "ClusterManager:1@n1/Node/NC: on a resource of nature 32")) << ::testing::PrintToString(found);
  EXPECT_TRUE(mentions(found, "CMObserver:4@n1/Node/NC: cluster empty on a resource other than \"Cluster\""));
  EXPECT_TRUE(mentions(found, "ClusterManager:8@app/Fixed/VEK.Test/n1: unexpected order id"));
  EXPECT_TRUE(mentions(found, "CMObserver:1@rg1/ResGroup/VEK.ResourceGroup: status/desired 0x3"));
  EXPECT_EQ(violations(), std::vector<std::string>{});  // each violation is told once

  // A procedure's warning inside an evaluation the bridge makes is one the daemon dies of.
  replay.reportState("app", WQT_OPSTATE_ONLINE);
  replay.modifyAttrRequests("rg1", {Request{}});
  replay.endSequence();
  const std::vector<std::string> warned = violations();
  EXPECT_TRUE(mentions(warned, "Zel_Ins_Evaluate gave 4")) << ::testing::PrintToString(warned);
  EXPECT_TRUE(mentions(warned, "procedure noisy: KARVE-SETRETCODE 4:4160"));
}

// The contract fixture starts every fixed resource reported offline, whatever the placement
// rules say: each audit names the order and the partner it conflicts with.
TEST_F(PolicyInvariantsTest, FindsOnlinesAgainstThePlacementRules) {
  start({{"n1"}, {"n2"}});
  GroupConfig rgA{"rgA", 2, {floating("ip", {"n1", "n2"}), fixed("a", "n1")}};
  GroupConfig rgB{"rgB", 2, {fixed("b", "n1"), fixed("c", "n2")}};
  rgB.relationships = {{"rgB", Relation::ANTICOLLOCATE, {"rgA"}}, {"c", Relation::COLLOCATE, {"a"}}};
  replay.syncTrees({rgA, rgB});
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});
  // Makes a count as active on n1 without any order having been given, which is the partner state
  // the first two cases conflict with.
  replay.resource("a")->setVarInt("status/observed", 512);
  struct Case {
    const char *started;
    const char *alsoActive;  // given an online outstanding first
    std::string violation;
  };
  // b would join a on n1 although rgB is anti-collocated with rgA; c would start on n2 while its
  // partner a is active on n1; ip@n1 would start while ip@n2 already has an order outstanding.
  const Case cases[] = {
      {"b", nullptr,
       "ClusterManager:1@b/Fixed/VEK.Test/n1: anti-collocated with rgA/ResGroup/VEK.ResourceGroup, active on n1/Node/NC"},
      {"c", nullptr, "ClusterManager:1@c/Fixed/VEK.Test/n2: collocated with a/Fixed/VEK.Test/n1, active on n1/Node/NC"},
      {"ip@n1", "ip@n2",
       "ClusterManager:1@ip/Fixed/VEK.Test/n1: another constituent ip/Fixed/VEK.Test/n2 of ip/Float/VEK.Test is active"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.started);
    if (c.alsoActive != nullptr) replay.resource(c.alsoActive)->setVarInt("order/automation/outstanding", 4);
    replay.reportState(c.started, WQT_OPSTATE_OFFLINE);
    replay.endSequence();
    // Whole-list equality works although the cases share one replay, since the violations of
    // earlier rows have been consumed by then.
    EXPECT_EQ(violations(), std::vector<std::string>{c.violation});
  }
}

TEST_F(PolicyInvariantsTest, PassCapAndOpenUpdate) {
  start();
  replay.syncTrees({{"rg1", 2, {fixed("app", "n1")}}});
  replay.endSequence();
  // With a cap of 1 an ordinary configuration sequence is already over the limit, so no program
  // that loops is needed.
  PolicyInvariants strict(1);
  EXPECT_TRUE(mentions(strict.check(replay), "evaluation passes"));
  replay.facade().Zel_Ins_Update_Configuration("left open", 1);
  EXPECT_TRUE(mentions(violations(), "a configuration update is left open"));
  // Closes the update opened above; the check before it is an EXPECT, so this runs even when that
  // check fails.
  replay.facade().Zel_Ins_Complete_Configuration();
}

}  // namespace
