/*
 * Joins a group as one provider, then lets a receiving thread consume notifications while other
 * threads send proposals or ask for the report. A proposal returns just the answer to the request;
 * its outcome arrives later as notifications, which handle() turns into votes, changes of the
 * member's view and history lines. Both sides share that view under mutex_, and calls on the
 * transport are made with the mutex free. The transport must be initialised before the receiver
 * starts, and closed before the receiver is joined.
 */
#include "tests/cluster/TestMember.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gs/GsTypes.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubgs/HubGsTransport.h"

namespace cluster_test {

using namespace dorv_gscl_V1;
using dorv_gs::Request;
using dorv_gs::RequestKind;

namespace {
// The join introduces this handle, and each later vote and proposal names it. handle() tells host
// notifications from group ones by their type, not by handle.
constexpr uint32_t PROVIDER_HANDLE = 1;
constexpr uint32_t HOSTS_HANDLE = 2;

// Joins ids with commas: {1, 2} gives "1,2", an empty membership gives "".
std::string ids(const ha_gs_membership_t &m) {
  std::string s;
  for (uint32_t id : m) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

// These words become part of the history lines that tests search, such as "approved join changing
// 65537", so rewording one breaks such a search.
const char *requestName(ha_gs_request_t r) {
  switch (r) {
    case HA_GS_JOIN: return "join";
    case HA_GS_FAILURE_LEAVE: return "failure-leave";
    case HA_GS_LEAVE: return "leave";
    case HA_GS_EXPEL: return "expel";
    case HA_GS_STATE_VALUE_CHANGE: return "state";
    case HA_GS_PROVIDER_MESSAGE: return "message";
    default: return "other";
  }
}
}  // namespace

// Opens two connections, one for group services and one for the notes, besides the one the request
// loop already has.
TestMember::TestMember(const std::string &group, uint32_t timeLimitSeconds, uint16_t nodeNumber)
    : TestMember(std::make_unique<dorv_hub::HubGsTransport>(dorv_hub::HubClient::connectFromEnvironment()),
                 dorv_hub::HubClient::connectFromEnvironment(), group, timeLimitSeconds, nodeNumber) {}

TestMember::TestMember(std::unique_ptr<dorv_gs::ClientTransport> transport, std::unique_ptr<dorv_hub::HubClient> log,
                       const std::string &group, uint32_t timeLimitSeconds, uint16_t nodeNumber)
    : transport_(std::move(transport)), log_(std::move(log)), group_(group), timeLimit_(timeLimitSeconds) {
  Request init;
  init.kind = RequestKind::Initialize;
  init.options = 0x3000f;
  init.deactivate_path = "/usr/sbin/dorv/bin/stopqel";
  init.responsiveness.gs_responsiveness_type = HA_GS_PING_RESPONSIVENESS;
  init.responsiveness.gs_responsiveness_interval = 300;
  init.responsiveness.gs_responsiveness_response_time_limit = 180;
  // Checked before the receiver exists, so this throw leaves no thread behind.
  if (call(init) != HA_GS_OK) throw std::runtime_error("group services initialize failed");
  // Started before the join is sent: the join's notifications, even its approval, can arrive while
  // the call below still waits for its answer.
  receiver_ = std::thread([this] { receiveLoop(); });

  Request hosts;
  hosts.kind = RequestKind::Subscribe;
  hosts.handle = HOSTS_HANDLE;
  hosts.attributes.gs_group_name = HA_GS_HOST_MEMBERSHIP_GROUP;
  hosts.subscription_control = HA_GS_SUBSCRIBE_DELTAS_ONLY;
  // The return code is not looked at: if this is refused, the member still goes on to join, just
  // without "hosts" lines in its history.
  call(hosts);

  Request join;
  join.kind = RequestKind::Join;
  join.handle = PROVIDER_HANDLE;
  join.instance = nodeNumber;
  join.attributes.gs_sizeof_group_attributes = 44;
  join.attributes.gs_client_version = 1;
  join.attributes.gs_batch_control = HA_GS_BATCH_BOTH;
  join.attributes.gs_num_phases = HA_GS_N_PHASE;
  // A provider that gives no vote in time counts as rejecting, so handle() has to vote in each
  // phase.
  join.attributes.gs_group_default_vote = HA_GS_VOTE_REJECT;
  join.attributes.gs_merge_control = HA_GS_DISSOLVE_MERGE;
  join.attributes.gs_time_limit = timeLimit_;
  join.attributes.gs_group_name = group_;
  // Goes to the transport directly because call() drops the reply's value, which here is the
  // provider id.
  dorv_gs::Reply r = transport_->call(join);
  if (r.rc != HA_GS_OK) throw std::runtime_error("join failed: " + std::string(ha_gs_rc_name(r.rc)));
  // The receiver is already running and report() reads provider_ under this mutex. Until it is set
  // it stays 0, and report() says joined=0.
  std::lock_guard lock(mutex_);
  provider_ = r.value;
}

TestMember::~TestMember() {
  // receiveLoop() ends when receive() returns false, so the close comes first; joining before it
  // would wait on a thread still blocked in receive().
  transport_->close();
  if (receiver_.joinable()) receiver_.join();
}

int32_t TestMember::call(Request request) { return transport_->call(request).rc; }

// The caller holds mutex_, so the log gets the lines in history order, and a test that wakes on
// the logged line and asks for report() waits until the view is settled. A HubError is swallowed:
// the history keeps the line even when the log cannot take it.
void TestMember::note(const std::string &event) {
  history_.push_back(event);
  if (!log_) return;
  try {
    log_->notify(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_NOTE, dorv_hub::WireWriter().str(event).take());
  } catch (const dorv_hub::HubError &) {
  }
}

void TestMember::receiveLoop() {
  ha_gs_notification_t n;
  while (transport_->receive(n)) handle(n);
}

void TestMember::handle(const ha_gs_notification_t &n) {
  // Answered before the mutex is taken, so a running report() cannot delay it, and it leaves no
  // history line.
  if (n.gs_notification_type == HA_GS_RESPONSIVENESS_NOTIFICATION) {
    Request ping;
    ping.kind = RequestKind::PingAnswer;
    ping.ping_sequence = n.gs_ping_sequence;
    call(ping);
    return;
  }
  std::unique_lock lock(mutex_);
  std::string message(n.gs_message.begin(), n.gs_message.end());
  if (n.gs_notification_type == HA_GS_SUBSCRIPTION_NOTIFICATION) {
    // The first flag that matches wins: full membership together with a join is noted as "full"
    // with all current members, while a delta lists just those that changed.
    std::string kind = (n.gs_subscription_type & HA_GS_SUBSCRIPTION_MEMBERSHIP) ? "full"
                       : (n.gs_subscription_type & HA_GS_SUBSCRIPTION_DELTA_JOIN) ? "join"
                       : (n.gs_subscription_type & HA_GS_SUBSCRIPTION_DELTA_LEAVE) ? "leave" : "other";
    note("hosts " + kind + " " + ids(kind == "full" ? n.gs_current_membership : n.gs_changing_members));
    return;
  }
  // Kept for the whole protocol, so a later phase or an approval that brings no message still
  // shows this one, until approval or rejection clears it.
  if (n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE) pendingMessage_ = message;
  switch (n.gs_notification_type) {
    case HA_GS_N_PHASE_NOTIFICATION: {
      note(std::string("phase ") + std::to_string(n.gs_phase_number) + " " + requestName(n.gs_request_type) +
           (pendingMessage_.empty() ? "" : " " + pendingMessage_));
      // rfind at position 0 tests the prefix. "2phase x" gets CONTINUE in phase 1 and APPROVE in
      // phase 2; "hello" gets APPROVE in phase 1 already.
      bool twoPhase = pendingMessage_.rfind("2phase", 0) == 0 && n.gs_phase_number == 1;
      Request vote;
      vote.kind = RequestKind::Vote;
      vote.handle = PROVIDER_HANDLE;
      vote.vote = twoPhase ? HA_GS_VOTE_CONTINUE : HA_GS_VOTE_APPROVE;
      vote.default_vote = HA_GS_VOTE_REJECT;
      // The vote waits for an answer; with the mutex released, report() is not held up meanwhile.
      lock.unlock();
      call(vote);
      return;
    }
    case HA_GS_APPROVED_NOTIFICATION: {
      if (n.gs_whats_changed & HA_GS_UPDATED_MEMBERSHIP) members_ = n.gs_current_membership;
      if (n.gs_whats_changed & HA_GS_UPDATED_STATE_VALUE) state_.assign(n.gs_current_state.begin(), n.gs_current_state.end());
      std::string what = std::string("approved ") + requestName(n.gs_request_type);
      if (n.gs_request_type == HA_GS_PROVIDER_MESSAGE) what += " " + pendingMessage_;
      if (n.gs_whats_changed & HA_GS_PROPOSED_MEMBERSHIP) what += " changing " + ids(n.gs_changing_members);
      // state_ was assigned above, so this shows the newly approved value.
      if (n.gs_request_type == HA_GS_STATE_VALUE_CHANGE) what += " " + state_;
      note(what);
      pendingMessage_.clear();
      return;
    }
    case HA_GS_REJECTED_NOTIFICATION:
      // members_ and state_ stay as last approved, since a rejected proposal changes nothing.
      note(std::string("rejected ") + requestName(n.gs_request_type));
      pendingMessage_.clear();
      return;
    case HA_GS_ANNOUNCEMENT_NOTIFICATION:
      if (n.gs_summary_code & HA_GS_GROUP_DISSOLVED) {
        // Must precede the exit: the history dies with the process, so the note in dorvd's log is
        // what remains for a test to find.
        note("dissolved");
        // As the system's daemon does: a dissolved group ends it with no restart asked.
        std::_Exit(255);
      }
      note("announcement " + std::to_string(n.gs_summary_code) + " listing " + ids(n.gs_listed));
      return;
    default:
      note("notification " + std::to_string(n.gs_notification_type));
  }
}

std::string TestMember::report() {
  std::lock_guard lock(mutex_);
  // Judged now, not at the approval: the approval of the member's own join may be handled
  // before the join's answer has given the provider id.
  const bool joined = provider_ != 0 && std::find(members_.begin(), members_.end(), provider_) != members_.end();
  // The first member listed is given as leader, 0 when there is none. A sole member 65537 without
  // a state yields "provider=65537 leader=65537 members=65537 state= joined=1".
  std::string r = "provider=" + std::to_string(provider_) + " leader=" +
                  std::to_string(members_.empty() ? 0 : members_.front()) + " members=" + ids(members_) +
                  " state=" + state_ + " joined=" + (joined ? "1" : "0") + "\n";
  for (const std::string &h : history_) r += h + "\n";
  return r;
}

// HA_GS_OK means that the request was accepted, not that the message was approved; that shows
// later in the history as "approved message" or "rejected message".
int32_t TestMember::sendMessage(const std::string &text, bool onePhase) {
  Request r;
  r.kind = RequestKind::SendMessage;
  r.handle = PROVIDER_HANDLE;
  r.has_message = true;
  r.message.assign(text.begin(), text.end());
  r.phases = onePhase ? HA_GS_ONE_PHASE : HA_GS_N_PHASE;
  r.time_limit = timeLimit_;
  return call(r);
}

int32_t TestMember::changeState(const std::string &text) {
  Request r;
  r.kind = RequestKind::ChangeState;
  r.handle = PROVIDER_HANDLE;
  r.has_state = true;
  r.state.assign(text.begin(), text.end());
  r.phases = HA_GS_ONE_PHASE;
  r.time_limit = timeLimit_;
  return call(r);
}

// Takes a provider id as report() prints it, not a node number.
int32_t TestMember::expel(uint32_t provider) {
  Request r;
  r.kind = RequestKind::Expel;
  r.handle = PROVIDER_HANDLE;
  r.expel.gs_expel_list = {provider};
  r.expel.gs_num_phases = HA_GS_ONE_PHASE;
  r.expel.gs_deactivate_phase = 1;
  r.expel.gs_deactivate_flag = "EXPEL";
  return call(r);
}

// Leaves provider_ and members_ alone, so report() may still say joined=1 until a notification
// brings a membership without this provider.
int32_t TestMember::goodbye() {
  Request r;
  r.kind = RequestKind::Goodbye;
  r.handle = PROVIDER_HANDLE;
  return call(r);
}

}  // namespace cluster_test
