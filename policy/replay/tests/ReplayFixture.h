#pragma once
// A replay started on the contract fixture program of this folder: engine file loaded, the
// cluster started with the given nodes, and the invariants at hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "policy/replay/BridgeReplay.h"
#include "policy/replay/PolicyInvariants.h"

class ReplayFixture : public ::testing::Test {
 public:
  static std::string program(const char *name) {
    return (std::filesystem::path(__FILE__).parent_path() / name).string();
  }
 protected:
  void start(const std::vector<bridge_replay::NodeConfig> &nodes = {{"n1"}},
             const char *name = "replay_contract.tvs") {
    ASSERT_EQ(replay.loadEngineFile(bridge_replay::BridgeReplay::encodeProgram(program(name))), RC_OK);
    ASSERT_EQ(replay.startEngine(nodes), RC_OK);
  }
  std::vector<std::string> violations() { return invariants.check(replay); }

  bridge_replay::BridgeReplay replay;
  bridge_replay::PolicyInvariants invariants;
};
