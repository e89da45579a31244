#include "policy/replay/BridgeReplay.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "policy/replay/PolicyInvariants.h"

using namespace bridge_replay;

namespace {

std::string fixture(const char *name) { return (std::filesystem::path(__FILE__).parent_path() / name).string(); }

GroupSpec oneApp(std::uint32_t nominal) { return {"rg1", nominal, {fixed("app", "n1")}}; }

std::vector<std::string> described(const std::vector<HarvestedOrder> &orders) {
  std::vector<std::string> out;
  for (const HarvestedOrder &order : orders) out.push_back(order.describe());
  return out;
}

class BridgeReplayTest : public ::testing::Test {
 protected:
  void start(const std::vector<NodeSpec> &nodes = {{"n1"}}) {
    ASSERT_EQ(replay.loadEngineFile(BridgeReplay::encodeProgram(fixture("replay_contract.tvs"))), RC_OK);
    ASSERT_EQ(replay.startEngine(nodes), RC_OK);
  }
  void expectClean() { EXPECT_EQ(invariants.check(replay), std::vector<std::string>{}); }

  BridgeReplay replay;
  PolicyInvariants invariants;
};

TEST_F(BridgeReplayTest, StartDefinesClusterNodeAndTreeAndHarvestsOrders) {
  start();
  ASSERT_EQ(replay.syncTrees({oneApp(2)}), RC_OK);
  EXPECT_EQ(described(replay.endSequence()), std::vector<std::string>{"CMObserver:1@rg1/ResGroup/VEK.ResourceGroup"});
  EXPECT_EQ(replay.endSequenceResult(), RC_OK);
  expectClean();

  EXPECT_EQ(replay.variable("Cluster", "resource/nature"), 64u);
  EXPECT_EQ(replay.variable("n1", "node/bit"), 1u);
  EXPECT_EQ(replay.variable("app", "resource/nature"), 1u);
  EXPECT_EQ(replay.variable("app", "node/mask_0"), 1u);
  EXPECT_EQ(replay.variable("rg1", "status/desired/default"), 2u);
  EXPECT_EQ(replay.engineNameOfPointer(replay.variableText("app", "config/pointer")), "app/Fixed/VEK.Test/n1");

  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  const std::vector<HarvestedOrder> orders = replay.endSequence();
  ASSERT_EQ(described(orders), std::vector<std::string>{"ClusterManager:1@app/Fixed/VEK.Test/n1"});
  EXPECT_EQ(orders[0].text("config/pointer"), replay.object("app").pointer);
  EXPECT_TRUE(orders[0].has("flag/failed"));
  expectClean();
}

}  // namespace
