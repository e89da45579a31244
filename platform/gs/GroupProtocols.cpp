// Running protocols: phases, votes, time-outs, approval, rejection, failures of members,
// and what is held until the running protocol ends.
#include <algorithm>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs {

namespace {

// These are the protocols that fill the changing list; for messages and state changes it stays
// empty.
bool isMembershipProtocol(ha_gs_request_t type) {
  return type == HA_GS_JOIN || type == HA_GS_LEAVE || type == HA_GS_FAILURE_LEAVE || type == HA_GS_EXPEL;
}

bool listsId(const std::vector<Member> &list, ha_gs_provider_t id) {
  return std::any_of(list.begin(), list.end(), [id](const Member &m) { return m.id == id; });
}

}  // namespace

// Joiners of a running join are included, so they are notified and vote before they are members.
// Failed members are left out although they are still listed in the group.
std::vector<Member> GroupMachine::recipients(const Group &group) const {
  std::vector<Member> to;
  for (const Member &m : group.members)
    if (!m.failed) to.push_back(m);
  if (group.running && group.running->type == HA_GS_JOIN)
    to.insert(to.end(), group.running->changing.begin(), group.running->changing.end());
  return to;
}

// A one-phase protocol is approved on the spot, without ballots. Either branch can run the
// protocol to its end and even erase the group, so callers must not use a Group reference or
// pointer after this call.
void GroupMachine::start(const GroupKey &key, Protocol protocol) {
  Group &group = groups_.at(key);
  group.running = std::move(protocol);
  if (group.running->phases == HA_GS_ONE_PHASE) {
    group.running->phase = 1;
    approve(key, 0);
  } else {
    beginPhase(key);
  }
}

void GroupMachine::beginPhase(const GroupKey &key) {
  Group &group = groups_.at(key);
  Protocol &p = *group.running;
  ++p.phase;
  p.ballots.clear();
  // A member that is leaving or being expelled is notified of the phase but has no ballot, so the
  // protocol does not wait for it.
  for (const Member &m : recipients(group)) {
    bool owesNone = (p.type == HA_GS_LEAVE && m.id == p.proposer) ||
                    ((p.type == HA_GS_FAILURE_LEAVE || p.type == HA_GS_EXPEL) && listsId(p.changing, m.id));
    if (!owesNone) p.ballots.push_back(Ballot{m.id, false, HA_GS_NULL_VOTE, std::nullopt, std::nullopt});
  }
  // The limit counts anew for each phase: a phase begun at 5 s with a limit of 30 is due at 35 s.
  // A limit of 0 leaves no deadline.
  p.deadline.reset();
  if (p.timeLimit != 0) p.deadline = now_ + std::chrono::seconds(p.timeLimit);
  notifyProtocol(group, recipients(group), HA_GS_N_PHASE_NOTIFICATION, 0);
  // A message is delivered with one notification, whereas proposedState stays until the protocol
  // ends.
  p.message.reset();
  if (p.deactivatePhase == p.phase) deactivate(group);
  // A phase without voters is complete at once, for example when the last member of a group
  // leaves.
  settle(key);
}

// An empty ballot list counts as complete. The call may start the next phase or end the protocol,
// so ballots and group must be looked up again afterwards.
void GroupMachine::settle(const GroupKey &key) {
  Group &group = groups_.at(key);
  if (!group.running || group.running->phase == 0) return;
  const std::vector<Ballot> &ballots = group.running->ballots;
  if (std::all_of(ballots.begin(), ballots.end(), [](const Ballot &b) { return b.cast; })) endPhase(key, false);
}

// Closes the phase and picks the way on: one reject ends the protocol, approval by all voters
// completes it, and a CONTINUE without a reject leads to another phase. Votes of approve, approve
// and continue in phase 1 thus start phase 2.
void GroupMachine::endPhase(const GroupKey &key, bool timedOut) {
  Group &group = groups_.at(key);
  Protocol &p = *group.running;
  ha_gs_membership_t late;
  for (const Ballot &b : p.ballots)
    if (!b.cast) late.push_back(b.voter);
  if (!late.empty()) {
    if (!timedOut) return;
    // The default fills in the value but leaves cast false, so the tally can tell a real reject
    // from one caused by the time limit.
    for (Ballot &b : p.ballots)
      if (!b.cast) b.value = group.attributes.gs_group_default_vote;
    announce(recipients(group), HA_GS_TIME_LIMIT_EXCEEDED, late);
  }
  // A failure leave is never rejected: a REJECT counts as APPROVE for it, and its approval
  // names what was overruled.
  const bool failureLeave = p.type == HA_GS_FAILURE_LEAVE;
  bool castReject = false;
  bool defaultReject = false;
  bool approved = true;
  std::optional<std::vector<char>> message;
  std::optional<std::vector<char>> state;
  for (const Ballot &b : p.ballots) {
    const bool rejects = b.value == HA_GS_VOTE_REJECT;
    castReject = castReject || (b.cast && rejects);
    defaultReject = defaultReject || (!b.cast && rejects);
    approved = approved && (b.value == HA_GS_VOTE_APPROVE || (failureLeave && rejects));
    // Ballots are in recipient order, so if several voters attach a message or a state, the first
    // one in that order wins.
    if (!message && b.message) message = b.message;
    if (!state && b.state) state = b.state;
  }
  p.message = std::move(message);
  // Without a new state from this phase, the one proposed earlier remains.
  if (state) p.proposedState = std::move(state);
  const uint32_t summary = (castReject ? HA_GS_EXPLICIT_REJECT : 0u) | (defaultReject ? HA_GS_TIME_LIMIT_EXCEEDED : 0u);
  // An explicit reject takes precedence over one by default. A failure leave skips this branch and
  // can still go on to another phase if someone voted CONTINUE.
  if (summary != 0 && !failureLeave)
    reject(key, castReject ? HA_GS_EXPLICIT_REJECT : HA_GS_TIME_LIMIT_EXCEEDED);
  else if (approved)
    approve(key, summary);
  else
    beginPhase(key);
}

void GroupMachine::approve(const GroupKey &key, uint32_t summary) {
  Group &group = groups_.at(key);
  Protocol &p = *group.running;
  // Taken before the membership changes: leavers must still hear of the approval, and joiners
  // would be listed twice once they are members as well.
  std::vector<Member> to = recipients(group);
  uint32_t updated = 0;
  if (p.proposedState) {
    group.state = p.proposedState;
    updated |= HA_GS_UPDATED_STATE_VALUE;
  }
  // Copied out because p.changing is gone by the time the subscribers are told.
  ha_gs_membership_t changed;
  for (const Member &m : p.changing) changed.push_back(m.id);
  if (p.type == HA_GS_JOIN) {
    group.members.insert(group.members.end(), p.changing.begin(), p.changing.end());
  } else if (isMembershipProtocol(p.type)) {
    std::erase_if(group.members, [&](const Member &m) { return listsId(p.changing, m.id); });
  }
  if (isMembershipProtocol(p.type)) updated |= HA_GS_UPDATED_MEMBERSHIP;
  // Sent after the changes above, so the current membership and state in it are the new ones, and
  // before the reset, as it reads the running protocol.
  notifyProtocol(group, to, HA_GS_APPROVED_NOTIFICATION, summary, updated);
  // One-phase protocols do not pass through beginPhase(), so their deactivation happens here.
  if (p.phases == HA_GS_ONE_PHASE && p.deactivatePhase == 1) deactivate(group);
  ha_gs_request_t type = p.type;
  // From here p is invalid. The reset has to come before finish(), because runHeld() does nothing
  // while a protocol is running.
  group.running.reset();
  if (group.members.empty()) group.state.reset();  // it ends with the last member, held joins or not
  if (type == HA_GS_JOIN) notifySubscribers(key, HA_GS_SUBSCRIPTION_DELTA_JOIN, changed);
  if (isMembershipProtocol(type) && type != HA_GS_JOIN)
    notifySubscribers(key, HA_GS_SUBSCRIPTION_DELTA_LEAVE, changed);
  if (updated & HA_GS_UPDATED_STATE_VALUE) notifySubscribers(key, HA_GS_SUBSCRIPTION_STATE, {});
  finish(key);
}

// Neither state nor membership is touched. Joiners of a rejected join existed just in the protocol
// and vanish with it, after they have been notified.
void GroupMachine::reject(const GroupKey &key, uint32_t summary) {
  Group &group = groups_.at(key);
  notifyProtocol(group, recipients(group), HA_GS_REJECTED_NOTIFICATION, summary);
  group.running.reset();
  finish(key);
}

void GroupMachine::finish(const GroupKey &key) {
  Group &group = groups_.at(key);
  // A member can fail while its own leave or expel is running. Once that is approved, its held
  // failure leave has no member left, and runHeld() would dereference a failed search for it.
  std::erase_if(group.heldLeaves, [&](const HeldLeave &h) { return !listsId(group.members, h.id); });
  // A group without members lives on while joins are held; the next of them then populates it
  // again.
  if (group.members.empty() && group.heldJoins.empty()) {
    groups_.erase(key);
    return;
  }
  runHeld(key);
}

// Failure leaves run before joins, so a provider that failed is removed before a new join under
// the same id starts.
void GroupMachine::runHeld(const GroupKey &key) {
  Group &group = groups_.at(key);
  if (group.running) return;
  Protocol p;
  p.phases = group.attributes.gs_num_phases;
  p.timeLimit = group.attributes.gs_time_limit;
  ha_gs_batch_control_t batch = group.attributes.gs_batch_control;
  if (!group.heldLeaves.empty()) {
    p.type = HA_GS_FAILURE_LEAVE;
    // Three held leaves become one protocol with batching and three in a row without it, the later
    // ones started by finish() of the one before.
    size_t count = (batch & HA_GS_BATCH_LEAVES) ? group.heldLeaves.size() : 1;
    for (size_t i = 0; i < count; ++i) {
      const HeldLeave &h = group.heldLeaves[i];
      p.changing.push_back(*std::find_if(group.members.begin(), group.members.end(),
                                         [&h](const Member &m) { return m.id == h.id; }));
      p.leaveList.push_back(h.entry);
    }
    // The entries must be off the list before start(), which can come back here through finish()
    // and would run them again.
    group.heldLeaves.erase(group.heldLeaves.begin(), group.heldLeaves.begin() + static_cast<long>(count));
  } else if (!group.heldJoins.empty()) {
    p.type = HA_GS_JOIN;
    size_t count = (batch & HA_GS_BATCH_JOINS) ? group.heldJoins.size() : 1;
    p.changing.assign(group.heldJoins.begin(), group.heldJoins.begin() + static_cast<long>(count));
    group.heldJoins.erase(group.heldJoins.begin(), group.heldJoins.begin() + static_cast<long>(count));
  } else {
    return;
  }
  start(key, std::move(p));
}

// Joiners are simply dropped, as they were never members. Members are marked failed and get a held
// failure leave, which starts now or when the running protocol ends.
void GroupMachine::failMembers(const GroupKey &key, const FailureTest &gone) {
  Group &group = groups_.at(key);
  Protocol *p = group.running ? &*group.running : nullptr;
  bool any = false;
  bool proposerGone = false;
  auto dropJoiners = [&](std::vector<Member> &list) {
    // The erase stands left of the ||, so it runs even if an earlier list has already set the
    // flag.
    any = std::erase_if(list, [&](const Member &m) { return gone(m).has_value(); }) != 0 || any;
  };
  dropJoiners(group.heldJoins);
  if (p && p->type == HA_GS_JOIN) dropJoiners(p->changing);
  for (Member &m : group.members) {
    // A member that has already failed is not tested again; otherwise it would get a second held
    // leave.
    std::optional<ha_gs_leave_reason_t> reason = m.failed ? std::nullopt : gone(m);
    if (!reason) continue;
    m.failed = true;
    any = true;
    group.heldLeaves.push_back({m.id, {0, static_cast<uint32_t>(*reason)}});
    proposerGone = proposerGone || (p && p->proposer == m.id);
  }
  if (!any) return;
  // With nothing running, finish() starts the failure leave, or erases a group that has lost its
  // last held joiner and has no members.
  if (!p) {
    finish(key);
    return;
  }
  std::vector<Member> still = recipients(group);
  // Votes of the gone are removed even if cast. If two of three voters have voted and the third
  // fails, settle() then ends the phase.
  std::erase_if(p->ballots, [&](const Ballot &b) { return !listsId(still, b.voter); });
  if (proposerGone || (p->type == HA_GS_JOIN && p->changing.empty()))
    reject(key, HA_GS_PROPOSER_LEFT);
  else
    settle(key);
}

void GroupMachine::failMember(const GroupKey &key, ha_gs_provider_t id, ha_gs_leave_reason_t reason) {
  failMembers(key, [id, reason](const Member &m) -> std::optional<ha_gs_leave_reason_t> {
    if (m.id == id) return reason;
    return std::nullopt;
  });
}

// Needs a running protocol. Current values come from the group at the time of the call, so
// approve() and beginPhase() get old or new ones by where they call it.
void GroupMachine::notifyProtocol(const Group &group, const std::vector<Member> &to,
                                      ha_gs_notification_type_t type, uint32_t summary, uint32_t updated) {
  const Protocol &p = *group.running;
  ha_gs_notification_t n;
  n.gs_notification_type = type;
  n.gs_request_type = p.type;
  n.gs_summary_code = summary;
  n.gs_phase_number = p.phase;
  n.gs_num_phases = p.phases;
  n.gs_time_limit = p.timeLimit;
  n.gs_proposer = p.proposer;
  n.gs_whats_changed = HA_GS_CURRENT_MEMBERSHIP | updated;
  for (const Member &m : group.members) n.gs_current_membership.push_back(m.id);
  if (isMembershipProtocol(p.type)) {
    n.gs_whats_changed |= HA_GS_PROPOSED_MEMBERSHIP;
    for (const Member &m : p.changing) n.gs_changing_members.push_back(m.id);
    n.gs_leave_list = p.leaveList;
  }
  if (group.state) {
    n.gs_whats_changed |= HA_GS_CURRENT_STATE_VALUE;
    n.gs_current_state = *group.state;
  }
  if (p.proposedState) {
    n.gs_whats_changed |= HA_GS_PROPOSED_STATE_VALUE;
    n.gs_proposed_state = *p.proposedState;
  }
  if (p.message) {
    n.gs_whats_changed |= HA_GS_UPDATED_PROVIDER_MESSAGE;
    n.gs_message = *p.message;
  }
  for (const Member &m : to) {
    // Each recipient gets its own copy, since the handle is the one that client chose for the
    // group.
    Delivery d{m.client, n};
    d.notification.gs_handle = m.handle;
    // Every joiner of a batched join asked for it: each sees itself as its proposer.
    if (p.type == HA_GS_JOIN && listsId(p.changing, m.id)) d.notification.gs_proposer = m.id;
    outputs_.deliveries.push_back(std::move(d));
  }
}

// Unlike notifyProtocol(), this needs no running protocol, so dissolve() can use it on an idle
// group.
void GroupMachine::announce(const std::vector<Member> &to, uint32_t summary, ha_gs_membership_t listed) {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_ANNOUNCEMENT_NOTIFICATION;
  n.gs_summary_code = summary;
  n.gs_listed = std::move(listed);
  for (const Member &m : to) {
    Delivery d{m.client, n};
    d.notification.gs_handle = m.handle;
    outputs_.deliveries.push_back(std::move(d));
  }
}

void GroupMachine::deactivate(const Group &group) {
  const Protocol &p = *group.running;
  for (const Member &m : p.changing) {
    auto client = clients_.find(m.client);
    // Clients that have disconnected or gave no path at initialization are passed over.
    if (client == clients_.end() || client->second.deactivatePath.empty()) continue;
    outputs_.deactivations.push_back({client->second.node, m.client, client->second.deactivatePath, p.deactivateFlag});
  }
}

}  // namespace dorv_gs
