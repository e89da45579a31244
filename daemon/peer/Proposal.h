#pragma once
// One group-services request of this member, or one vote, with its message and state value.
// Whoever holds a proposal owns it: the provider's queue while it waits or is in flight, a
// protocol callback after the provider handed it over.
#include <cstdint>
#include <memory>
#include <vector>

#include "daemon/peer/Message.h"
#include "platform/gs/GsTypes.h"

enum Protocol_t : int32_t {
  NO_PROTOCOL = 0,
  JOIN_PROTOCOL = 1,
  LEAVE_PROTOCOL = 2,
  EXPEL_PROTOCOL = 3,
  MESSAGE_PROTOCOL = 4,
  STATE_PROTOCOL = 5,
  VOTE_PROTOCOL = 6,
  ERROR_PROTOCOL = 7,
};

enum Phases_t : int32_t { ONE_PHASE = 1, N_PHASE = 2 };

enum Provider_RC : int32_t {
  OK_RC = 0,
  NOT_CONNECTED_RC = 1,
  INVALID_MSG_RC = 2,
  VOTE_OWED_RC = 3,
  INVALID_STATE_RC = 4,
  VOTE_INVALID_RC = 5,
  INVALID_VOTE_RC = 6,
  INVALID_PROTOCOL_RC = 7,
  MAX_RC = 8,
};

const char *protocol_name(int32_t protocol);
const char *gs_vote_type_name(int32_t vote);

class Proposal {
 public:
  Proposal() = default;
  explicit Proposal(Protocol_t protocol, Phases_t phases = N_PHASE) : its_Protocol(protocol), its_Phases(phases) {}

  // Replaces the message (the old one is deleted).
  void setMsg(std::unique_ptr<Message> message) { its_pMsg = std::move(message); }
  std::unique_ptr<Message> takeMsg() { return std::move(its_pMsg); }
  void setState(const void *state, int32_t length);
  void setVote(dorv_gscl_V1::ha_gs_vote_value_t vote) { its_Vote = vote; }
  void setProtocol(Protocol_t protocol) { its_Protocol = protocol; }
  void setPhases(Phases_t phases) { its_Phases = phases; }
  void setLeaveCode(uint32_t code) { its_LeaveCode = code; }
  void clearState() { its_PState.clear(); }
  // Deletes the message and the state, zeroes vote and protocol.
  void clearAll();
  // Rewinds the message for resending, drops the state, zeroes vote and protocol.
  void reset();
  bool isState() const { return !its_PState.empty(); }
  // A message is set and it is one this node sends.
  bool isMsg() const { return its_pMsg && its_pMsg->getType(); }

  Message *getMsg() const { return its_pMsg.get(); }
  const std::vector<char> &getState() const { return its_PState; }
  dorv_gscl_V1::ha_gs_vote_value_t getVote() const { return its_Vote; }
  Protocol_t getProtocol() const { return its_Protocol; }
  Phases_t getPhases() const { return its_Phases; }
  uint32_t getLeaveCode() const { return its_LeaveCode; }
  dorv_gscl_V1::ha_gs_rc_t getGSRC() const { return its_GS_RC; }
  Provider_RC getProviderRC() const { return its_Provider_RC; }
  // The provider's number for a queued proposal: it finds the proposal again after a call
  // made without its lock, during which the proposal may have completed and gone.
  void setSerial(uint64_t serial) { its_Serial = serial; }
  uint64_t getSerial() const { return its_Serial; }
  void setRCs(dorv_gscl_V1::ha_gs_rc_t gsRc, Provider_RC providerRc) {
    its_GS_RC = gsRc;
    its_Provider_RC = providerRc;
  }

 private:
  std::unique_ptr<Message> its_pMsg;
  dorv_gscl_V1::ha_gs_vote_value_t its_Vote = dorv_gscl_V1::HA_GS_NULL_VOTE;
  Protocol_t its_Protocol = NO_PROTOCOL;
  std::vector<char> its_PState;
  Phases_t its_Phases = N_PHASE;
  uint32_t its_LeaveCode = 0;
  uint64_t its_Serial = 0;
  dorv_gscl_V1::ha_gs_rc_t its_GS_RC = dorv_gscl_V1::HA_GS_OK;
  Provider_RC its_Provider_RC = OK_RC;
};
