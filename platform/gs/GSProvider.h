#pragma once
// A provider of one group-services group. Set the group's attributes and the instance
// number, then joinGroup; every protocol of the group reaches the provider through the
// notification operations, on the controller's dispatch threads, one at a time and in
// order. The provider id is (node number << 16) | instance number.
#include <atomic>
#include <cstdint>

#include "platform/gs/GSClient.h"
#include "platform/gs/GsTransport.h"
#include "platform/gs/GsTypes.h"

namespace dorv_gscl_V1 {

class GSProvider : public GSClient {
 public:
  explicit GSProvider(GSController &controller);
  ~GSProvider() override;

  // 1 for a provider, 2 for a subscriber.
  virtual int type() const { return 1; }

  // Identity, given before joinGroup.
  void setGroupAttributes(const ha_gs_group_attributes_t &attributes) { attributes_ = attributes; }
  void setInstanceNumber(uint32_t instance) { instance_ = instance; }
  const ha_gs_group_attributes_t &groupAttributes() const { return attributes_; }
  // This member's provider id, known once a join was accepted (0 before).
  ha_gs_provider_t providerId() const { return providerId_.load(); }

  // Requests. The buffers are the caller's; group services copies what it takes.
  ha_gs_rc_t joinGroup();
  ha_gs_rc_t leaveGroup(uint32_t leaveCode, ha_gs_num_phases_t phases, uint32_t timeLimit);
  ha_gs_rc_t expelMembers(const ha_gs_expel_request_t &request);
  ha_gs_rc_t send_message(const ha_gs_provider_message_t &message, ha_gs_num_phases_t phases, uint32_t timeLimit);
  ha_gs_rc_t changeStateValue(const ha_gs_state_value_t &state, ha_gs_num_phases_t phases, uint32_t timeLimit);
  // state and message may be null; the default vote is APPROVE or REJECT.
  ha_gs_rc_t vote(ha_gs_vote_value_t vote, ha_gs_vote_value_t defaultVote, const ha_gs_state_value_t *state,
                  const ha_gs_provider_message_t *message);
  // Leaves at once, without a protocol of its own; the others see a failure leave.
  ha_gs_rc_t goodbyeGroup();

  // Notifications; the defaults ignore them.
  virtual void delayedErrorCb(const ha_gs_delayed_error_notification_t &) {}
  virtual void nPhaseCb(const ha_gs_n_phase_notification_t &) {}
  virtual void approvedCb(const ha_gs_approved_notification_t &) {}
  virtual void rejectedCb(const ha_gs_rejected_notification_t &) {}
  virtual void announcementCb(const ha_gs_announcement_notification_t &) {}
  virtual void mergeCb(const ha_gs_merge_notification_t &) {}

 private:
  void deliver(const ha_gs_notification_t &notification) override;
  void deliverLoss() override;
  dorv_gs::Request request(dorv_gs::RequestKind kind) const;
  ha_gs_rc_t submit(const dorv_gs::Request &request);
  // A message or state proposal with the caller's buffer.
  ha_gs_rc_t proposeBuffer(dorv_gs::RequestKind kind, int32_t length, const char *data, ha_gs_num_phases_t phases,
                           uint32_t timeLimit);

  ha_gs_group_attributes_t attributes_;
  uint32_t instance_ = 0;
  std::atomic<ha_gs_provider_t> providerId_{0};
};

}  // namespace dorv_gscl_V1
