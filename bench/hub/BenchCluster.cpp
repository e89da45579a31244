/*
 * Drives group members against a running hub and lets a benchmark thread wait for what they are
 * told. A member's requests go out through its transport from the calling thread, while a receiver
 * thread answers pings, casts votes and turns notifications into counters under a mutex. The wait
 * methods block on those counters and consume them, so a caller sends first and then waits for the
 * outcome.
 */
#include "bench/hub/BenchCluster.h"

#include <stdexcept>

#include "platform/gs/GsTypes.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubgs/HubGsTransport.h"

namespace hub_bench {

using namespace dorv_gscl_V1;
using dorv_gs::Request;
using dorv_gs::RequestKind;

void BenchCluster::control(uint32_t type, const std::string &node) {
  control().request(dorv_hub::CHANNEL_CONTROL, type, dorv_hub::WireWriter().str(node).take());
}

BenchMember::BenchMember(const std::string &socketPath, const std::string &node, uint16_t nodeNumber) {
  transport_ = std::make_unique<dorv_hub::HubGsTransport>(dorv_hub::HubClient::connectAsClient(socketPath, node, "bench"));
  Request init;
  init.kind = RequestKind::Initialize;
  init.options = 0x3000f;
  if (transport_->call(init).rc != HA_GS_OK) throw std::runtime_error("initialize failed");
  // Runs before the join is sent, because the join's own protocol can ask this member for a vote,
  // which only receive() casts.
  receiver_ = std::thread([this] { receive(); });
  Request join;
  join.kind = RequestKind::Join;
  join.handle = 1;
  join.instance = nodeNumber;
  join.attributes.gs_sizeof_group_attributes = 44;
  join.attributes.gs_client_version = 1;
  join.attributes.gs_num_phases = HA_GS_N_PHASE;
  join.attributes.gs_time_limit = 30;
  join.attributes.gs_group_name = "Bench";
  if (transport_->call(join).rc != HA_GS_OK) throw std::runtime_error("join failed");
}

BenchMember::~BenchMember() {
  // The receiver leaves its loop only when the transport's receive() returns false, so the
  // transport is closed before the thread is joined; the other way round, the join could wait
  // forever.
  transport_->close();
  receiver_.join();
}

int32_t BenchMember::send(const std::string &message, bool onePhase) {
  Request r;
  r.kind = RequestKind::SendMessage;
  r.handle = 1;
  r.has_message = true;
  r.message.assign(message.begin(), message.end());
  r.phases = onePhase ? HA_GS_ONE_PHASE : HA_GS_N_PHASE;
  r.time_limit = 30;
  // The code tells whether the request was accepted; the protocol's approval arrives later as a
  // notification.
  return transport_->call(r).rc;
}

void BenchMember::receive() {
  ha_gs_notification_t n;
  while (transport_->receive(n)) {
    if (n.gs_notification_type == HA_GS_RESPONSIVENESS_NOTIFICATION) {
      Request ping;
      ping.kind = RequestKind::PingAnswer;
      ping.ping_sequence = n.gs_ping_sequence;
      transport_->call(ping);
      continue;
    }
    std::unique_lock lock(mutex_);
    // Notifications of later phases are left out, so that a leave of several phases is not counted
    // again in each.
    if (n.gs_request_type == HA_GS_FAILURE_LEAVE && n.gs_phase_number <= 1) ++failureLeaves_;
    // The flag changes only when a notification brings a new message and otherwise keeps its
    // value, so the second phase still knows which protocol it belongs to.
    if (n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE)
      twoPhase_ = std::string(n.gs_message.begin(), n.gs_message.end()).rfind("2phase", 0) == 0;
    if (n.gs_notification_type == HA_GS_N_PHASE_NOTIFICATION) {
      Request vote;
      vote.kind = RequestKind::Vote;
      vote.handle = 1;
      vote.vote = twoPhase_ && n.gs_phase_number == 1 ? HA_GS_VOTE_CONTINUE : HA_GS_VOTE_APPROVE;
      // The vote is decided under the lock but sent without it, so a waiting thread is not held up
      // by the call.
      lock.unlock();
      transport_->call(vote);
      continue;
    }
    if (n.gs_notification_type == HA_GS_APPROVED_NOTIFICATION) {
      ++approvals_;
      if (n.gs_whats_changed & HA_GS_UPDATED_MEMBERSHIP) members_ = n.gs_current_membership.size();
    }
    changed_.notify_all();
  }
}

bool BenchMember::waitApprovals(size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  bool ok = changed_.wait_for(lock, bound, [&] { return approvals_ >= count; });
  // Approvals beyond the count stay for the next wait: with 3 arrived and a count of 1, 2 remain.
  // After a timeout all are dropped, so late ones of a failed round do not pile up.
  approvals_ = ok ? approvals_ - count : 0;
  return ok;
}

bool BenchMember::waitFailureLeave(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  bool ok = changed_.wait_for(lock, bound, [&] { return failureLeaves_ > 0; });
  // Clears all leaves noted so far, so several count as one; a leave noted before the call
  // satisfies it at once.
  failureLeaves_ = 0;
  return ok;
}

bool BenchMember::waitMembers(size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  bool ok = changed_.wait_for(lock, bound, [&] { return members_ == count; });
  // Forgets the approvals of the joins, so that the next waitApprovals() does not take them for
  // its own protocol.
  approvals_ = 0;
  return ok;
}

}  // namespace hub_bench
