#pragma once
// Return codes, enumerations and records of the group-services client interface.
//
// A provider id is (node number << 16) | instance number. Membership lists are in the one
// membership order of the group, oldest member first; the first member is the leader.
#include <cstdint>
#include <string>
#include <vector>

namespace dorv_gscl_V1 {

enum ha_gs_rc_t : int32_t {
  HA_GS_OK = 0,
  HA_GS_NOT_OK = 1,  // the connection to group services failed
  HA_GS_EXISTS = 2,  // already a member, or already subscribed
  HA_GS_NO_INIT = 3,
  HA_GS_NAME_TOO_LONG = 4,
  HA_GS_NO_MEMORY = 5,
  HA_GS_NOT_SUPPORTED = 6,
  HA_GS_BAD_MEMBER_TOKEN = 7,
  HA_GS_BAD_PARAMETER = 8,
  HA_GS_UNKNOWN_GROUP = 9,
  HA_GS_BAD_GROUP_ATTRIBUTES = 10,
  HA_GS_DUPLICATE_INSTANCE_NUMBER = 11,
  HA_GS_COLLIDE = 12,  // another protocol of the group is running
  HA_GS_SOCK_CREATE_FAILED = 13,
  HA_GS_SOCK_INIT_FAILED = 14,
  HA_GS_CONNECT_FAILED = 15,
  HA_GS_VOTE_NOT_EXPECTED = 16,
  HA_GS_INVALID_SOURCE_GROUP = 17,
  HA_GS_UNKNOWN_PROVIDER = 18,
  HA_GS_INVALID_DEACTIVATE_PHASE = 19,
  HA_GS_PROVIDER_APPEARS_TWICE = 20,
  HA_GS_NOT_A_MEMBER = 21,
};

// Name of a return code for traces ("HA_GS_COLLIDE"); "HA_GS_UNKNOWN_RC" for others.
const char *ha_gs_rc_name(int32_t rc);

using ha_gs_provider_t = uint32_t;
using ha_gs_membership_t = std::vector<ha_gs_provider_t>;

constexpr ha_gs_provider_t ha_gs_make_provider(uint32_t node, uint32_t instance) {
  return (node << 16) | (instance & 0xffffu);
}
constexpr uint32_t ha_gs_provider_node(ha_gs_provider_t id) { return id >> 16; }
constexpr uint32_t ha_gs_provider_instance(ha_gs_provider_t id) { return id & 0xffffu; }

enum ha_gs_dispatch_flag_t : int32_t { HA_GS_NON_BLOCKING = 0, HA_GS_BLOCKING = 1 };

enum ha_gs_num_phases_t : int32_t { HA_GS_ONE_PHASE = 1, HA_GS_N_PHASE = 2 };

enum ha_gs_vote_value_t : int32_t {
  HA_GS_NULL_VOTE = 0,  // the vote result of a first phase: nothing decided yet
  HA_GS_VOTE_APPROVE = 1,
  HA_GS_VOTE_CONTINUE = 2,
  HA_GS_VOTE_REJECT = 3,
};

enum ha_gs_batch_control_t : int32_t {
  HA_GS_NO_BATCHING = 0,
  HA_GS_BATCH_JOINS = 1,
  HA_GS_BATCH_LEAVES = 2,
  HA_GS_BATCH_BOTH = 3,
};

enum ha_gs_merge_control_t : int32_t { HA_GS_DISSOLVE_MERGE = 1, HA_GS_NOTIFY_MERGE = 2 };

enum ha_gs_request_t : int32_t {
  HA_GS_NO_REQUEST = 0,
  HA_GS_JOIN = 1,
  HA_GS_FAILURE_LEAVE = 2,
  HA_GS_LEAVE = 3,
  HA_GS_EXPEL = 4,
  HA_GS_STATE_VALUE_CHANGE = 5,
  HA_GS_PROVIDER_MESSAGE = 6,
  HA_GS_MERGE = 7,
  HA_GS_RESPONSIVENESS = 8,
  HA_GS_SUBSCRIPTION = 9,
};

enum ha_gs_notification_type_t : int32_t {
  HA_GS_N_PHASE_NOTIFICATION = 1,
  HA_GS_APPROVED_NOTIFICATION = 2,
  HA_GS_REJECTED_NOTIFICATION = 3,
  HA_GS_ANNOUNCEMENT_NOTIFICATION = 4,
  HA_GS_MERGE_NOTIFICATION = 5,
  HA_GS_DELAYED_ERROR_NOTIFICATION = 6,
  HA_GS_SUBSCRIPTION_NOTIFICATION = 7,
  HA_GS_RESPONSIVENESS_NOTIFICATION = 8,  // a ping; answered by the client library itself
};

// What a protocol notification carries (bits of gs_whats_changed).
enum : uint32_t {
  HA_GS_CURRENT_MEMBERSHIP = 0x01,     // always: gs_current_membership before the change
  HA_GS_PROPOSED_MEMBERSHIP = 0x02,    // membership protocols: gs_changing_members
  HA_GS_UPDATED_MEMBERSHIP = 0x04,     // approved membership change: gs_current_membership is new
  HA_GS_CURRENT_STATE_VALUE = 0x08,    // gs_current_state holds the group's state value
  HA_GS_PROPOSED_STATE_VALUE = 0x10,   // gs_proposed_state holds the latest proposed value
  HA_GS_UPDATED_STATE_VALUE = 0x20,    // approval: gs_current_state is the new state value
  HA_GS_UPDATED_PROVIDER_MESSAGE = 0x40,  // gs_message holds a provider message
};

// Summary codes of rejections and announcements (bits of gs_summary_code); on the approval
// of a failure leave, which no vote can reject, the rejections it overruled.
enum : uint32_t {
  HA_GS_EXPLICIT_REJECT = 0x01,
  HA_GS_TIME_LIMIT_EXCEEDED = 0x02,
  HA_GS_RESPONSIVENESS_NO_RESPONSE = 0x04,
  HA_GS_RESPONSIVENESS_RESPONSE = 0x08,
  HA_GS_GROUP_DISSOLVED = 0x10,
  HA_GS_GROUP_SERVICES_HAS_DIED_HORRIBLY = 0x20,
  HA_GS_PROPOSER_LEFT = 0x40,  // rejected because the proposer (or every joiner) is gone
};

// Subscription controls (what a subscriber asks for) and subscription types (what a
// subscription notification reports). The first report of a membership subscription is
// always the full membership; joins and leaves follow as deltas.
enum : uint32_t {
  HA_GS_SUBSCRIBE_STATE = 0x01,
  HA_GS_SUBSCRIBE_DELTA_JOINS = 0x02,
  HA_GS_SUBSCRIBE_DELTA_LEAVES = 0x04,
  HA_GS_SUBSCRIBE_DELTAS_ONLY = 0x06,
  HA_GS_SUBSCRIBE_MEMBERSHIP = 0x08,
  HA_GS_SUBSCRIBE_ALL = 0x0f,
};
enum : uint32_t {
  HA_GS_SUBSCRIPTION_STATE = 0x01,
  HA_GS_SUBSCRIPTION_DELTA_JOIN = 0x02,
  HA_GS_SUBSCRIPTION_DELTA_LEAVE = 0x04,
  HA_GS_SUBSCRIPTION_MEMBERSHIP = 0x08,
  HA_GS_SUBSCRIPTION_DISSOLVED = 0x10,  // the group dissolved at a heal; the report lists no members
  HA_GS_SUBSCRIPTION_GS_HAS_DIED = 0x20,
};

// The group of the nodes that are up; its provider ids are node << 16.
inline constexpr const char *HA_GS_HOST_MEMBERSHIP_GROUP = "HostMembership";

// Why a member left (gs_leave_reason of a leave entry).
enum ha_gs_leave_reason_t : uint32_t {
  HA_GS_LEFT_VOLUNTARILY = 0,
  HA_GS_PROCESS_DIED = 1,   // its process ended or its connection closed
  HA_GS_NODE_DIED = 2,
  HA_GS_SAID_GOODBYE = 3,
  HA_GS_NODE_UNREACHABLE = 4,  // a partition cut it off
  HA_GS_EXPELLED = 5,
};

struct ha_gs_leave_entry_t {
  uint32_t gs_leave_code = 0;  // the code given to leaveGroup; 0 for a failure
  uint32_t gs_leave_reason = HA_GS_LEFT_VOLUNTARILY;
  bool operator==(const ha_gs_leave_entry_t &) const = default;
};

enum ha_gs_responsiveness_type_t : int32_t {
  HA_GS_NO_RESPONSIVENESS = 0,
  HA_GS_PING_RESPONSIVENESS = 1,
};

struct ha_gs_responsiveness_t {
  ha_gs_responsiveness_type_t gs_responsiveness_type = HA_GS_NO_RESPONSIVENESS;
  uint32_t gs_responsiveness_interval = 0;    // seconds between pings
  uint32_t gs_responsiveness_response_time_limit = 0;  // seconds to answer one
  uint32_t gs_counter = 0;
  bool operator==(const ha_gs_responsiveness_t &) const = default;
};

// The caller's buffers; group services copies what it takes.
struct ha_gs_state_value_t {
  int32_t gs_length = 0;
  char *gs_state = nullptr;
};
struct ha_gs_provider_message_t {
  int32_t gs_length = 0;
  char *gs_message = nullptr;
};

struct ha_gs_group_attributes_t {
  uint32_t gs_sizeof_group_attributes = 0;  // must be non-zero
  uint32_t gs_client_version = 0;
  ha_gs_batch_control_t gs_batch_control = HA_GS_BATCH_BOTH;
  ha_gs_num_phases_t gs_num_phases = HA_GS_N_PHASE;  // of the group's membership protocols
  ha_gs_vote_value_t gs_group_default_vote = HA_GS_VOTE_REJECT;
  ha_gs_merge_control_t gs_merge_control = HA_GS_DISSOLVE_MERGE;
  uint32_t gs_time_limit = 0;  // seconds per phase of membership protocols; 0 = no limit
  std::string gs_group_name;
  std::string gs_source_group_name;  // source-target groups are not supported: must be empty
  bool operator==(const ha_gs_group_attributes_t &) const = default;
};

struct ha_gs_expel_request_t {
  std::vector<ha_gs_provider_t> gs_expel_list;
  ha_gs_num_phases_t gs_num_phases = HA_GS_ONE_PHASE;
  uint32_t gs_time_limit = 0;
  uint32_t gs_deactivate_phase = 0;  // 0: no deactivation; else the phase that runs it
  std::string gs_deactivate_flag;    // argument of the deactivate program, e.g. "EXPEL"
  bool operator==(const ha_gs_expel_request_t &) const = default;
};

struct ha_gs_limits_t {
  int32_t gs_max_provider_message_length = 0;
  int32_t gs_max_state_value_length = 0;
  int32_t gs_max_group_name_length = 0;
};

inline constexpr int32_t HA_GS_MAX_PROVIDER_MESSAGE = 2048;
inline constexpr int32_t HA_GS_MAX_STATE_VALUE = 256;
inline constexpr int32_t HA_GS_MAX_GROUP_NAME = 32;
// Groups and subscriptions one client may hold at once; a join or subscription beyond it is
// answered HA_GS_NO_MEMORY, so that no client can make group services grow without bound.
inline constexpr size_t HA_GS_MAX_HANDLES_PER_CLIENT = 256;
inline constexpr uint32_t HA_GS_DEFAULT_ACTIVE_VERSION = 0x02040104;  // 2.4.1.4

// One notification. Protocol notifications (n-phase, approved, rejected) use the protocol
// fields; announcements list providers in gs_listed with gs_summary_code; subscription
// notifications use gs_subscription_type with gs_current_membership (full report) or
// gs_changing_members (deltas).
struct ha_gs_notification_t {
  ha_gs_notification_type_t gs_notification_type = HA_GS_N_PHASE_NOTIFICATION;
  uint32_t gs_handle = 0;  // the provider or subscriber of the client it is for
  ha_gs_request_t gs_request_type = HA_GS_NO_REQUEST;
  uint32_t gs_whats_changed = 0;
  uint32_t gs_summary_code = 0;
  uint32_t gs_subscription_type = 0;
  uint32_t gs_phase_number = 0;
  ha_gs_num_phases_t gs_num_phases = HA_GS_N_PHASE;
  uint32_t gs_time_limit = 0;  // seconds of this phase; 0 = none
  ha_gs_provider_t gs_proposer = 0;  // 0 when no member proposed it (failure leaves)
  ha_gs_membership_t gs_current_membership;
  ha_gs_membership_t gs_changing_members;
  std::vector<ha_gs_leave_entry_t> gs_leave_list;  // one per changing member of a leave
  ha_gs_membership_t gs_listed;
  std::vector<char> gs_current_state;
  std::vector<char> gs_proposed_state;
  std::vector<char> gs_message;
  int32_t gs_delayed_rc = HA_GS_OK;
  uint32_t gs_ping_sequence = 0;
  bool operator==(const ha_gs_notification_t &) const = default;
};

// The notification record under the names of the provider's callbacks.
using ha_gs_n_phase_notification_t = ha_gs_notification_t;
using ha_gs_approved_notification_t = ha_gs_notification_t;
using ha_gs_rejected_notification_t = ha_gs_notification_t;
using ha_gs_announcement_notification_t = ha_gs_notification_t;
using ha_gs_merge_notification_t = ha_gs_notification_t;
using ha_gs_delayed_error_notification_t = ha_gs_notification_t;
using ha_gs_subscription_notification_t = ha_gs_notification_t;

}  // namespace dorv_gscl_V1

// The later client version uses the same records.
namespace dorv_gscl_V3 {
using namespace dorv_gscl_V1;
}
