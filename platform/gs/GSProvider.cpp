/*
 * Turns a provider's operations into requests to group services and its notifications into
 * callbacks. Requests start from request, which stamps the kind and this client's handle, and go
 * out through the controller, whose return code comes back to the caller. That code only answers
 * the request; the outcome of a protocol arrives later through deliver on a dispatch thread.
 * providerId_ is atomic because request threads and callbacks may use it at the same time.
 */
#include "platform/gs/GSProvider.h"

#include "platform/gs/GSController.h"

namespace dorv_gscl_V1 {

using dorv_gs::Reply;
using dorv_gs::Request;
using dorv_gs::RequestKind;

namespace {

// Copies a caller's buffer into a request field; false for a malformed one.
bool copyBuffer(int32_t length, const char *data, bool &present, std::vector<char> &out) {
  // A null pointer is accepted with length 0 only.
  if (length < 0 || (length > 0 && !data)) return false;
  // Set for an empty buffer too, so a message of length 0 still differs from no message.
  present = true;
  out.assign(data, data + length);
  return true;
}

}  // namespace

GSProvider::GSProvider(GSController &controller) : GSClient(controller) {}

GSProvider::~GSProvider() {
  // Must come first: once this destructor ends, a callback could no longer reach the provider's
  // deliver.
  stopDeliveries();
  // Sent only while an id is held, that is after an accepted join with no successful goodbyeGroup
  // since.
  if (providerId_.load() != 0) controller().call(request(RequestKind::Goodbye));
}

Request GSProvider::request(RequestKind kind) const {
  Request r;
  r.kind = kind;
  r.handle = handle();
  return r;
}

ha_gs_rc_t GSProvider::submit(const Request &r) { return static_cast<ha_gs_rc_t>(controller().call(r).rc); }

ha_gs_rc_t GSProvider::joinGroup() {
  Request r = request(RequestKind::Join);
  r.instance = instance_;
  r.attributes = attributes_;
  Reply reply = controller().call(r);
  // The reply's value is the provider id: instance 2 on node 3 gives (3 << 16) | 2 = 196610. A
  // refused join leaves the earlier id in place.
  if (reply.rc == HA_GS_OK) providerId_ = reply.value;
  return static_cast<ha_gs_rc_t>(reply.rc);
}

ha_gs_rc_t GSProvider::leaveGroup(uint32_t leaveCode, ha_gs_num_phases_t phases, uint32_t timeLimit) {
  Request r = request(RequestKind::Leave);
  r.leave_code = leaveCode;
  r.phases = phases;
  r.time_limit = timeLimit;
  return submit(r);
}

ha_gs_rc_t GSProvider::expelMembers(const ha_gs_expel_request_t &expel) {
  Request r = request(RequestKind::Expel);
  r.expel = expel;
  return submit(r);
}

ha_gs_rc_t GSProvider::send_message(const ha_gs_provider_message_t &message, ha_gs_num_phases_t phases,
                                    uint32_t timeLimit) {
  return proposeBuffer(RequestKind::SendMessage, message.gs_length, message.gs_message, phases, timeLimit);
}

ha_gs_rc_t GSProvider::changeStateValue(const ha_gs_state_value_t &state, ha_gs_num_phases_t phases,
                                        uint32_t timeLimit) {
  return proposeBuffer(RequestKind::ChangeState, state.gs_length, state.gs_state, phases, timeLimit);
}

ha_gs_rc_t GSProvider::proposeBuffer(RequestKind kind, int32_t length, const char *data, ha_gs_num_phases_t phases,
                                     uint32_t timeLimit) {
  Request r = request(kind);
  // The kind decides which pair of request fields is filled; any kind other than SendMessage is
  // taken as a state change.
  bool copied = kind == RequestKind::SendMessage ? copyBuffer(length, data, r.has_message, r.message)
                                                 : copyBuffer(length, data, r.has_state, r.state);
  if (!copied) return HA_GS_BAD_PARAMETER;
  r.phases = phases;
  r.time_limit = timeLimit;
  return submit(r);
}

ha_gs_rc_t GSProvider::vote(ha_gs_vote_value_t vote, ha_gs_vote_value_t defaultVote,
                            const ha_gs_state_value_t *state, const ha_gs_provider_message_t *message) {
  Request r = request(RequestKind::Vote);
  r.vote = vote;
  r.default_vote = defaultVote;
  // A null state or message is simply left out of the vote, whereas a malformed buffer stops it
  // before anything is sent.
  if (state && !copyBuffer(state->gs_length, state->gs_state, r.has_state, r.state)) return HA_GS_BAD_PARAMETER;
  if (message && !copyBuffer(message->gs_length, message->gs_message, r.has_message, r.message))
    return HA_GS_BAD_PARAMETER;
  return submit(r);
}

ha_gs_rc_t GSProvider::goodbyeGroup() {
  ha_gs_rc_t rc = submit(request(RequestKind::Goodbye));
  // Clearing the id keeps the destructor from sending a second Goodbye; after a failed one it is
  // kept, so the destructor tries again.
  if (rc == HA_GS_OK) providerId_ = 0;
  return rc;
}

void GSProvider::deliver(const ha_gs_notification_t &n) {
  switch (n.gs_notification_type) {
    case HA_GS_N_PHASE_NOTIFICATION:
      nPhaseCb(n);
      break;
    case HA_GS_APPROVED_NOTIFICATION:
      approvedCb(n);
      break;
    case HA_GS_REJECTED_NOTIFICATION:
      rejectedCb(n);
      break;
    case HA_GS_ANNOUNCEMENT_NOTIFICATION:
      announcementCb(n);
      break;
    case HA_GS_MERGE_NOTIFICATION:
      mergeCb(n);
      break;
    case HA_GS_DELAYED_ERROR_NOTIFICATION:
      delayedErrorCb(n);
      break;
    case HA_GS_SUBSCRIPTION_NOTIFICATION:
    case HA_GS_RESPONSIVENESS_NOTIFICATION:
      break;  // not meant for providers
  }
}

// With the connection gone no notification can arrive for this, so one is built here and handed to
// announcementCb, where the summary code tells it from other announcements.
void GSProvider::deliverLoss() {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_ANNOUNCEMENT_NOTIFICATION;
  n.gs_handle = handle();
  n.gs_summary_code = HA_GS_GROUP_SERVICES_HAS_DIED_HORRIBLY;
  announcementCb(n);
}

}  // namespace dorv_gscl_V1
