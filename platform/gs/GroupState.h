#pragma once
// Inner state of GroupMachine: providers, ballots, protocols, groups, subscriptions and
// client processes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gs/GsTransport.h"
#include "platform/gs/GsTypes.h"

namespace dorv_gs {

using ClientId = uint64_t;
using NodeNumber = uint32_t;  // below 65536
// Virtual time: milliseconds from any fixed origin, as the caller's clock reads it.
using Millis = std::chrono::milliseconds;

// A provider: one handle of one client in one group.
struct Member {
  ClientId client = 0;
  uint32_t handle = 0;
  ha_gs_provider_t id = 0;
  bool failed = false;  // left by failure; stays listed until its failure leave is approved
};

struct Ballot {
  ha_gs_provider_t voter = 0;
  bool cast = false;
  ha_gs_vote_value_t value = HA_GS_NULL_VOTE;
  std::optional<std::vector<char>> state;
  std::optional<std::vector<char>> message;
};

struct Protocol {
  ha_gs_request_t type = HA_GS_NO_REQUEST;
  ha_gs_num_phases_t phases = HA_GS_N_PHASE;
  uint32_t timeLimit = 0;  // seconds per phase, 0 = none
  ha_gs_provider_t proposer = 0;
  std::vector<Member> changing;  // joiners, leavers or expelled members
  std::vector<ha_gs_leave_entry_t> leaveList;  // parallel to changing for leaves and expels
  uint32_t phase = 0;
  std::vector<Ballot> ballots;  // voters of the current phase, in recipient order
  std::optional<std::vector<char>> proposedState;  // latest proposed in the protocol
  std::optional<std::vector<char>> message;        // to deliver with the next notification
  std::optional<Millis> deadline;
  uint32_t deactivatePhase = 0;
  std::string deactivateFlag;
};

struct HeldLeave {
  ha_gs_provider_t id = 0;
  ha_gs_leave_entry_t entry;
};

struct Group {
  std::string name;
  ha_gs_group_attributes_t attributes;
  std::vector<Member> members;  // membership order, oldest first
  std::optional<std::vector<char>> state;
  std::optional<Protocol> running;
  std::vector<Member> heldJoins;
  std::vector<HeldLeave> heldLeaves;
};

struct Subscription {
  ClientId client = 0;
  uint32_t handle = 0;
  std::string group;
  uint32_t control = 0;
};

struct Client {
  NodeNumber node = 0;
  bool initialized = false;
  std::string deactivatePath;
  ha_gs_responsiveness_t responsiveness;
  std::optional<Millis> nextPing;
  std::optional<Millis> answerDue;  // a ping is outstanding until then
  uint32_t pingSequence = 0;
  bool reportedUnresponsive = false;
};

using GroupKey = std::pair<int, std::string>;  // partition side, group name

}  // namespace dorv_gs
