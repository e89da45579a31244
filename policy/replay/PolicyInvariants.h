#pragma once
// What every sequence of a policy test must keep, checked on a driver's records: the
// results the daemon would die on, orders the bridge would refuse or mishandle (an online
// whose supporters the bridge cannot resolve among them), onlines that start something
// against the placement rules (PlacementAudit.h), an update left open, an evaluation that
// does not settle, warnings of policy procedures, and what the driver found itself. A test
// calls check after each sequence (or lets the WorldSimulator do it); each call looks at
// what was recorded since the previous one and returns one line per violation:
//
//   PolicyInvariants invariants;
//   replay.endSequence();
//   EXPECT_EQ(invariants.check(replay), std::vector<std::string>{});
#include <cstdint>
#include <string>
#include <vector>

#include "policy/replay/PolicyDriver.h"

namespace bridge_replay {

class PolicyInvariants {
 public:
  static constexpr std::uint64_t cv_uPassCap = 10000;

  explicit PolicyInvariants(std::uint64_t passCap = cv_uPassCap) : iv_uPassCap(passCap) {}

  std::vector<std::string> check(PolicyDriver &replay);

 private:
  void checkCalls(const PolicyDriver &replay, std::vector<std::string> &violations);
  void checkSequences(PolicyDriver &replay, std::vector<std::string> &violations);
  void checkOrder(PolicyDriver &replay, const HarvestedOrder &order, std::vector<std::string> &violations);
  void checkTraces(std::vector<std::string> &violations);

  std::uint64_t iv_uPassCap;
  std::size_t iv_calls = 0;
  std::size_t iv_sequences = 0;
  std::size_t iv_traces = 0;
  std::size_t iv_findings = 0;
};

}  // namespace bridge_replay
