#pragma once
// One group-services notification as the provider hands it to a protocol callback: the
// vote it stands for, its protocol, the proposing member, its phase, the message segment,
// the group's current and proposed state values, and the current and changing members.
// The callback owns its copy; nothing of it changes while the callback runs.
#include <cstdint>
#include <vector>

#include "daemon/peer/Proposal.h"
#include "platform/gs/GsTypes.h"

class Node;

// A member known to the provider, by node number, with the daemon's Node for it.
struct CBRegister {
  Node *pObj = nullptr;
  uint32_t id = 0;
};

// A member of a changing-member list, with its leave entry (zero when none).
struct MEMBER_INFO {
  Node *pObj = nullptr;
  uint32_t id = 0;
  uint32_t leave = 0;
  uint32_t reason = 0;
};

struct GroupNotice {
  // HA_GS_NULL_VOTE in a protocol's first phase, HA_GS_VOTE_CONTINUE in a later one,
  // HA_GS_VOTE_APPROVE or HA_GS_VOTE_REJECT at its end.
  dorv_gscl_V1::ha_gs_vote_value_t vote = dorv_gscl_V1::HA_GS_NULL_VOTE;
  Protocol_t protocol = NO_PROTOCOL;
  // The proposing member's node number (0: none) and its registered object, if any.
  uint32_t senderID = 0;
  Node *sender = nullptr;
  uint16_t phase = 0;
  bool onePhase = false;
  // A rejection that no member voted for (a time limit, a failed proposer).
  bool implicitReject = false;
  // The message segment the notification carries; empty when none.
  std::vector<char> segment;
  // The group's state value and the proposed one; empty when none.
  std::vector<char> currentState;
  std::vector<char> proposedState;
  std::vector<CBRegister> currentMembers;
  std::vector<MEMBER_INFO> changingMembers;
  // The first current member (0 when none).
  uint32_t groupLeader = 0;
};
