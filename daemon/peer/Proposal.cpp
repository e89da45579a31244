/*
 * Gives protocols and votes their trace names and fills or empties a proposal; clearAll() deletes
 * the message, while reset() keeps it for another sending.
 */
#include "daemon/peer/Proposal.h"

#include <iterator>

using namespace dorv_gscl_V1;

const char *protocol_name(int32_t protocol) {
  static const char *const names[] = {"NO_PROTOCOL",      "JOIN_PROTOCOL",  "LEAVE_PROTOCOL", "EXPEL_PROTOCOL",
                                      "MESSAGE_PROTOCOL", "STATE_PROTOCOL", "VOTE_PROTOCOL",  "ERROR_PROTOCOL"};
  // names[] is indexed by the Protocol_t value, so its order must follow the enum; other values,
  // negative ones included, take the fallback.
  return protocol >= 0 && protocol < static_cast<int32_t>(std::size(names)) ? names[protocol] : "UNKNOWN_PROTOCOL";
}

const char *gs_vote_type_name(int32_t vote) {
  switch (vote) {
    case HA_GS_NULL_VOTE: return "HA_GS_NULL_VOTE";
    case HA_GS_VOTE_APPROVE: return "HA_GS_VOTE_APPROVE";
    case HA_GS_VOTE_CONTINUE: return "HA_GS_VOTE_CONTINUE";
    case HA_GS_VOTE_REJECT: return "HA_GS_VOTE_REJECT";
    default: return "UNKNOWN_TYPE";
  }
}

void Proposal::setState(const void *state, int32_t length) {
  // A null or empty state leaves none, and isState() is then false.
  its_PState.clear();
  if (state && length > 0) {
    const char *bytes = static_cast<const char *>(state);
    its_PState.assign(bytes, bytes + length);
  }
}

void Proposal::clearAll() {
  its_pMsg.reset();
  its_PState.clear();
  its_Vote = HA_GS_NULL_VOTE;
  its_Protocol = NO_PROTOCOL;
}

void Proposal::reset() {
  if (its_pMsg) its_pMsg->reset();
  its_PState.clear();
  its_Vote = HA_GS_NULL_VOTE;
  its_Protocol = NO_PROTOCOL;
}
