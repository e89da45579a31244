/*
 * Queues this member's proposals, hands them to group services and turns the notifications that
 * come back into protocol callbacks. propose() and doNextProtocol() send the front proposal
 * through submit() and gs_propose(). setPhaseInfo() takes a notification, updates members, state
 * and its_InProtocol, pairs it with the queued proposal it answers, runs doCB() and then starts
 * the next proposal. its_InProtocol counts protocols in flight; ordinary proposals wait until it
 * is 0. its_ProviderLock guards the queue, the registrations and the flags, and is free during
 * group-services calls and callbacks, so the queue can change across them.
 */
#include "daemon/peer/Provider.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelSysMsg.h"

using namespace dorv_gscl_V1;

namespace {

// Client version, time limit and group name come from the caller's Attr and the rest is fixed
// here; process_gsrc() treats HA_GS_BAD_GROUP_ATTRIBUTES as fatal.
ha_gs_group_attributes_t peerGroupAttributes(const Attr &attr) {
  ha_gs_group_attributes_t a;
  a.gs_sizeof_group_attributes = 44;
  a.gs_client_version = attr.vn;
  a.gs_batch_control = HA_GS_BATCH_BOTH;
  a.gs_num_phases = HA_GS_N_PHASE;
  a.gs_group_default_vote = HA_GS_VOTE_REJECT;
  a.gs_merge_control = HA_GS_DISSOLVE_MERGE;
  a.gs_time_limit = attr.to;
  a.gs_group_name = attr.groupName;
  return a;
}

uint32_t memberOf(ha_gs_provider_t id) { return ha_gs_provider_node(id); }
}  // namespace

Provider::Provider(GSController &controller, const Attr &attr, ProviderHost &host)
    : GSProvider(controller), its_Host(host), its_MyID(attr.myID), its_Attr(attr) {
  setGroupAttributes(peerGroupAttributes(attr));
  setInstanceNumber(attr.instNO);
}

// Deliveries must end while the lock, the queue and the registrations still exist, because a
// notification uses all three.
Provider::~Provider() { stopDeliveries(); }

// Stops an exception at the callback boundary, so that it does not run into the group-services
// dispatch thread. Code after the guarded call still runs, and doCB() relies on that for its
// cleanup.
template <class Fn>
void Provider::guarded(const char *where, Fn &&fn) {
  try {
    fn();
  } catch (const std::exception &e) {
    its_Host.trace(std::string("Provider::") + where + " caught: " + e.what());
  } catch (...) {
    its_Host.trace(std::string("Provider::") + where + " caught an unknown exception");
  }
}

// Queueing -----------------------------------------------------------------------------

bool Provider::propose(std::unique_ptr<Proposal> &proposal) {
  // True means the queue took the proposal, not that group services accepted it. On false the
  // caller has it back with its return codes set, or holds null if it left the queue during the
  // call.
  if (!proposal) return false;
  Lock lock(its_ProviderLock);
  if (its_Disconnected) {
    proposal->setRCs(HA_GS_OK, NOT_CONNECTED_RC);
    return false;
  }
  const Protocol_t protocol = proposal->getProtocol();
  Proposal *raw = proposal.get();
  raw->setSerial(its_NextSerial++);
  // A vote answers the protocol in flight, so it cannot wait behind proposals that start only when
  // that protocol ends. Votes and expels therefore go to the front and are submitted at once.
  const bool urgent = protocol == VOTE_PROTOCOL || protocol == EXPEL_PROTOCOL;
  if (its_InProtocol == 0 && protocol == VOTE_PROTOCOL) {
    proposal->setRCs(HA_GS_OK, VOTE_INVALID_RC);
    return false;
  }
  if (urgent) {
    its_ProposalList.push_front(std::move(proposal));
  } else {
    its_ProposalList.push_back(std::move(proposal));
    // The protocol in flight goes first; doNextProtocol() submits this proposal once the count is
    // back at 0.
    if (its_InProtocol != 0) return true;
    if (protocol == JOIN_PROTOCOL) its_Joining = true;
    if (its_ProposalList.front().get() != raw) {
      // Older proposals wait at the front: they go first, this one follows in turn.
      lock.unlock();
      doNextProtocol();
      // A refusal met while draining the queue is reported through ErrorCB, not through this
      // result.
      return true;
    }
  }
  if (submit(lock, *raw) == Outcome::NotAccepted) {
    its_VoteOwed = false;
    // The lock was free during the call, so the proposal is searched for again instead of being
    // taken from the front.
    proposal = removeQueued(raw);
    return false;
  }
  return true;
}

// Expects the lock held and returns with it held, but frees it during the call and the retry
// pause. The count is raised before the call, so that anyone who takes the lock meanwhile sees a
// protocol in flight. It stays raised on Accepted and is lowered otherwise: an idle member's
// message takes it from 0 to 1, and the notification that ends the protocol takes it back to 0.
// Votes belong to a protocol already counted and do not change it.
Provider::Outcome Provider::submit(Lock &lock, Proposal &proposal) {
  const Protocol_t protocol = proposal.getProtocol();
  const bool counted = protocol != VOTE_PROTOCOL && protocol != EXPEL_PROTOCOL;
  if (counted) ++its_InProtocol;
  its_InExec = true;
  const Outcome outcome = gs_propose(lock, proposal);
  its_InExec = false;
  if (outcome != Outcome::Accepted && counted && its_InProtocol > 0) --its_InProtocol;
  if (outcome == Outcome::Retry) {
    // The segment just taken has to go out again, so the message is rewound before the retry.
    if (proposal.getMsg()) proposal.getMsg()->reset();
    // The proposal stays at the front; the pause is made without the lock, and a join, whose
    // member sees no protocol end that would drain the queue, is resubmitted by the worker.
    lock.unlock();
    const std::chrono::seconds pause = daemonTimings().proposalRetryPause;
    its_Host.trace(std::string("Provider: ") + protocol_name(protocol) + " collided; retrying in " +
                   std::to_string(pause.count()) + " seconds");
    its_Host.pause(pause);
    if (protocol == JOIN_PROTOCOL) its_Host.queueStartProtocol();
    lock.lock();
  }
  return outcome;
}

// Checks the proposal under the lock, copies what the call needs and makes the call with the lock
// free. A refusal by the checks leaves HA_GS_OK with a provider code; a refusal by group services
// leaves its own code with OK_RC, or with NOT_CONNECTED_RC when the daemon is stopping.
Provider::Outcome Provider::gs_propose(Lock &lock, Proposal &proposal) {
  proposal.setRCs(HA_GS_OK, OK_RC);
  if (its_Disconnected || its_IOError) {
    proposal.setRCs(HA_GS_OK, NOT_CONNECTED_RC);
    return Outcome::NotAccepted;
  }
  const Protocol_t protocol = proposal.getProtocol();
  const uint32_t limit = its_Attr.to;
  const auto phases = static_cast<ha_gs_num_phases_t>(proposal.getPhases());
  Provider_RC check = OK_RC;
  switch (protocol) {
    case JOIN_PROTOCOL:
      if (its_Joined) check = NOT_CONNECTED_RC;
      break;
    case LEAVE_PROTOCOL:
    case STATE_PROTOCOL:
    case MESSAGE_PROTOCOL:
      // The first failing test decides the code: a member outside the group gets NOT_CONNECTED_RC
      // even if its message is missing too.
      if (!its_Joined) check = NOT_CONNECTED_RC;
      else if (its_VoteOwed) check = VOTE_OWED_RC;
      else if (protocol == MESSAGE_PROTOCOL && !(proposal.getMsg() && proposal.getMsg()->getHdr())) check = INVALID_MSG_RC;
      else if (protocol == STATE_PROTOCOL && !proposal.isState()) check = INVALID_STATE_RC;
      break;
    case EXPEL_PROTOCOL:
      if (!its_pExpelRequest) check = INVALID_PROTOCOL_RC;
      break;
    case VOTE_PROTOCOL: {
      const ha_gs_vote_value_t v = proposal.getVote();
      // HA_GS_NULL_VOTE cannot be cast. A message of type 0 is not one this node sends, so only
      // other types need a header.
      if (its_InProtocol == 0) check = VOTE_INVALID_RC;
      else if (v != HA_GS_VOTE_APPROVE && v != HA_GS_VOTE_CONTINUE && v != HA_GS_VOTE_REJECT) check = INVALID_VOTE_RC;
      else if (proposal.getMsg() && proposal.getMsg()->getType() && !proposal.getMsg()->getHdr()) check = INVALID_MSG_RC;
      break;
    }
    default: check = INVALID_PROTOCOL_RC;
  }
  if (check != OK_RC) {
    proposal.setRCs(HA_GS_OK, check);
    return Outcome::NotAccepted;
  }

  std::vector<char> segment;
  // One call carries one segment. When sendData() reports more, the message goes out as N-phase
  // whatever the proposal asked for, because the remaining segments travel with the votes of later
  // phases.
  bool more = false;
  if ((protocol == MESSAGE_PROTOCOL || protocol == VOTE_PROTOCOL) && proposal.isMsg())
    more = proposal.getMsg()->sendData(segment);
  // This and stateValue below point into local vectors, which have to live until the call returns.
  ha_gs_provider_message_t message{static_cast<int32_t>(segment.size()), segment.data()};
  std::vector<char> state = proposal.getState();
  ha_gs_state_value_t stateValue{static_cast<int32_t>(state.size()), state.data()};
  std::optional<ha_gs_expel_request_t> expel = its_pExpelRequest;

  const uint64_t serial = proposal.getSerial();
  // A notification may arrive while the call runs, and setPhaseInfo() needs this lock to handle
  // it.
  lock.unlock();
  ha_gs_rc_t rc = HA_GS_OK;
  switch (protocol) {
    case JOIN_PROTOCOL: rc = joinGroup(); break;
    case LEAVE_PROTOCOL: rc = leaveGroup(proposal.getLeaveCode(), phases, limit); break;
    case EXPEL_PROTOCOL: rc = expelMembers(*expel); break;
    case MESSAGE_PROTOCOL: rc = send_message(message, more ? HA_GS_N_PHASE : phases, limit); break;
    case STATE_PROTOCOL: rc = changeStateValue(stateValue, phases, limit); break;
    default:
      rc = vote(proposal.getVote(), HA_GS_VOTE_REJECT, state.empty() ? nullptr : &stateValue,
                segment.empty() ? nullptr : &message);
  }
  bool ioError = false;
  // A member whose daemon stops may have left the group while the call ran: the group's
  // refusal is expected then, no failure of group services.
  const bool left = rc != HA_GS_OK && isStopping();
  Outcome outcome = left ? Outcome::NotAccepted : process_gsrc(protocol, rc, ioError);
  lock.lock();
  // Its notifications may have come and completed it while the lock was free.
  if (Proposal *still = queuedBySerial(serial)) still->setRCs(rc, left ? NOT_CONNECTED_RC : OK_RC);
  // While this is set, gs_propose() refuses each proposal with NOT_CONNECTED_RC.
  if (ioError) its_IOError = true;
  if (protocol == VOTE_PROTOCOL && outcome == Outcome::Accepted) its_VoteOwed = false;
  return outcome;
}

// Sorts an answer into accepted, retry or not accepted and hands fatal ones to the host. If the
// host returns from those, the outcome is NotAccepted. ioError is set but not cleared, so the
// caller starts it at false. Both callers hold no lock here, which leaves the host free to call
// back into the provider.
Provider::Outcome Provider::process_gsrc(Protocol_t protocol, ha_gs_rc_t rc, bool &ioError) {
  Outcome outcome = Outcome::NotAccepted;
  switch (rc) {
    case HA_GS_OK: outcome = Outcome::Accepted; break;
    case HA_GS_NOT_OK: ioError = true; break;
    case HA_GS_NAME_TOO_LONG:
    case HA_GS_BAD_GROUP_ATTRIBUTES:
      its_Host.trace("Check the VEK.Ombreld binary file size on all the nodes. They need to be the identical");
      its_Host.die(DIE_GROUP_SERVICES);
      break;
    case HA_GS_BAD_PARAMETER:
    case HA_GS_UNKNOWN_PROVIDER:
      its_Host.trace(std::string("Provider: ") + ha_gs_rc_name(rc) + ": one of the expelled members is not a member");
      break;
    case HA_GS_DUPLICATE_INSTANCE_NUMBER:
    case HA_GS_COLLIDE: outcome = Outcome::Retry; break;
    case HA_GS_SOCK_CREATE_FAILED:
    case HA_GS_SOCK_INIT_FAILED:
    case HA_GS_CONNECT_FAILED: its_Host.exitNoRestart(EXIT_NO_RESTART); break;
    case HA_GS_PROVIDER_APPEARS_TWICE: break;
    default:
      its_Host.trace(std::string("Provider: fatal group-services answer ") + ha_gs_rc_name(rc));
      its_Host.die(DIE_GROUP_SERVICES);
  }
  // A join that fails for good leaves no group to talk to: HA_GS_BAD_PARAMETER refuses just the
  // one proposal for a message, but sets the I/O error for a join.
  if (protocol == JOIN_PROTOCOL && outcome == Outcome::NotAccepted) ioError = true;
  return outcome;
}

Proposal *Provider::queuedBySerial(uint64_t serial) const {
  for (const std::unique_ptr<Proposal> &p : its_ProposalList)
    if (p->getSerial() == serial) return p.get();
  return nullptr;
}

// The pointer is compared and not followed, so it may belong to a proposal that is already gone;
// the result is then null.
std::unique_ptr<Proposal> Provider::removeQueued(const Proposal *proposal) {
  auto it = std::find_if(its_ProposalList.begin(), its_ProposalList.end(),
                         [proposal](const std::unique_ptr<Proposal> &p) { return p.get() == proposal; });
  if (it == its_ProposalList.end()) return nullptr;
  std::unique_ptr<Proposal> taken = std::move(*it);
  its_ProposalList.erase(it);
  return taken;
}

// Submits from the front until one proposal is accepted or has to be retried. A refused one is
// taken out and reported, and the loop goes on: with A refused and B accepted, A reaches ErrorCB
// and B is in flight when this returns.
void Provider::doNextProtocol() {
  Lock lock(its_ProviderLock);
  while (its_InProtocol == 0 && !its_ProposalList.empty()) {
    Proposal *front = its_ProposalList.front().get();
    const Outcome outcome = submit(lock, *front);
    // After a retry the proposal is still at the front, and a later drain submits it again.
    if (outcome != Outcome::NotAccepted) return;
    std::unique_ptr<Proposal> failed = removeQueued(front);
    // doCB() uses this flag up and calls ErrorCB instead of the callback of the current protocol.
    its_Error_ToDo = true;
    const GroupNotice values = noticeLocked();
    // doCB() takes the lock itself, and the callback may propose.
    lock.unlock();
    doCB(values, std::move(failed));
    lock.lock();
  }
}

// Registrations and members -----------------------------------------------------------------

std::shared_ptr<CBRegister> Provider::findReg(uint32_t id) {
  for (const std::shared_ptr<CBRegister> &r : its_RegisterList)
    if (r->id == id) return r;
  return nullptr;
}

// There is one entry per id, since MembershipChange() also searches before it adds. That function
// creates entries without an object for members it does not know, and registering fills such an
// entry. An entry that already has an object is left alone and gives false; RegisterChange() is
// the way to replace it.
bool Provider::Register(Node *object, uint32_t id) {
  dorv_base::MutexLock lock(its_ProviderLock);
  std::shared_ptr<CBRegister> r = findReg(id);
  if (!r) {
    its_RegisterList.push_back(std::make_shared<CBRegister>(CBRegister{object, id}));
    return true;
  }
  if (r->pObj) return false;
  r->pObj = object;
  return true;
}

// If the member is current, its entry lives on in its_CurrMembers, which shares it, but findReg()
// no longer finds it.
void Provider::UnRegister(uint32_t id) {
  dorv_base::MutexLock lock(its_ProviderLock);
  its_RegisterList.remove_if([id](const std::shared_ptr<CBRegister> &r) { return r->id == id; });
}

// Returns whether the id was known. A null object removes an entry that had one; an entry without
// an object stays, and the result is still true.
bool Provider::RegisterChange(uint32_t id, Node *object) {
  dorv_base::MutexLock lock(its_ProviderLock);
  std::shared_ptr<CBRegister> r = findReg(id);
  if (!r) return false;
  if (object) {
    r->pObj = object;
  } else if (r->pObj) {
    its_RegisterList.remove(r);
  }
  return true;
}

std::optional<CBRegister> Provider::findRegistration(uint32_t id) {
  dorv_base::MutexLock lock(its_ProviderLock);
  std::shared_ptr<CBRegister> r = findReg(id);
  if (!r) return std::nullopt;
  return *r;
}

// Rebuilds the current or the changing list; the caller holds the lock. Current members share
// their registration entry, so an object registered later shows through, while changing members
// are copies. Leave entries match members by position, and a member beyond the end of that list
// keeps code and reason 0.
void Provider::MembershipChange(const ha_gs_membership_t &membership, bool current,
                                const std::vector<ha_gs_leave_entry_t> *leaves) {
  if (current) its_CurrMembers.clear();
  else its_ChgMembers.clear();
  for (size_t i = 0; i < membership.size(); ++i) {
    const uint32_t id = memberOf(membership[i]);
    std::shared_ptr<CBRegister> r = findReg(id);
    if (!r) {
      r = std::make_shared<CBRegister>(CBRegister{nullptr, id});
      its_RegisterList.push_back(r);
    }
    if (current) {
      its_CurrMembers.push_back(r);
    } else {
      MEMBER_INFO info{r->pObj, id, 0, 0};
      if (leaves && i < leaves->size()) {
        info.leave = (*leaves)[i].gs_leave_code;
        info.reason = (*leaves)[i].gs_leave_reason;
      }
      its_ChgMembers.push_back(info);
    }
  }
}

// Copies the shared values so that a callback can read them without the lock, which the caller
// holds here. Vote, sender, phase, proposed state and segment are left for setPhaseInfo() to fill.
GroupNotice Provider::noticeLocked() {
  GroupNotice notice;
  notice.protocol = its_Protocol;
  // A current state of exactly 4 bytes reads as none.
  if (its_CState.size() != 4) notice.currentState = its_CState;
  for (const auto &r : its_CurrMembers) notice.currentMembers.push_back(*r);
  notice.changingMembers = its_ChgMembers;
  // The copies hold the object known when the change was announced; a node may have been
  // registered or replaced since.
  for (MEMBER_INFO &m : notice.changingMembers)
    if (std::shared_ptr<CBRegister> r = findReg(m.id)) m.pObj = r->pObj;
  notice.groupLeader = its_GrpLeaderID;
  return notice;
}

GroupNotice Provider::notice() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return noticeLocked();
}

int32_t Provider::getMemberCt() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return static_cast<int32_t>(its_CurrMembers.size());
}

uint32_t Provider::getGrpLdr() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return its_GrpLeaderID;
}

bool Provider::isJoined() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return its_Joined;
}

bool Provider::isDisconnected() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return its_Disconnected;
}

void Provider::disconnect() {
  {
    dorv_base::MutexLock lock(its_ProviderLock);
    // Set before the goodbye, so that proposals made meanwhile are refused. The queue is not
    // emptied here; the next doCB() does that.
    its_Disconnected = true;
    its_Joined = false;
  }
  goodbyeGroup();
}

void Provider::leaveForStop() {
  {
    dorv_base::MutexLock lock(its_ProviderLock);
    // Set before the goodbye, so that a call already running sees it and takes a refusal as a
    // member that left instead of passing it to process_gsrc().
    its_Stopping = true;
  }
  goodbyeGroup();
}

bool Provider::isStopping() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return its_Stopping;
}

size_t Provider::queuedCount() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return its_ProposalList.size();
}

int32_t Provider::inProtocolCount() {
  dorv_base::MutexLock lock(its_ProviderLock);
  return its_InProtocol;
}

// Notifications -----------------------------------------------------------------------------

Protocol_t Provider::protocolOf(ha_gs_request_t request) {
  switch (request) {
    case HA_GS_RESPONSIVENESS: return ERROR_PROTOCOL;
    case HA_GS_JOIN: return JOIN_PROTOCOL;
    case HA_GS_FAILURE_LEAVE:
    case HA_GS_LEAVE: return LEAVE_PROTOCOL;
    case HA_GS_EXPEL: return EXPEL_PROTOCOL;
    case HA_GS_STATE_VALUE_CHANGE: return STATE_PROTOCOL;
    case HA_GS_PROVIDER_MESSAGE: return MESSAGE_PROTOCOL;
    default: return NO_PROTOCOL;
  }
}

// Phase, approved and rejected notifications share one path; setPhaseInfo() tells them apart by
// gs_notification_type.
void Provider::nPhaseCb(const ha_gs_n_phase_notification_t &n) {
  guarded("nPhaseCb", [&] { setPhaseInfo(n); });
}
void Provider::approvedCb(const ha_gs_approved_notification_t &n) {
  guarded("approvedCb", [&] { setPhaseInfo(n); });
}
void Provider::rejectedCb(const ha_gs_rejected_notification_t &n) {
  guarded("rejectedCb", [&] { setPhaseInfo(n); });
}

// Handles one notification: the shared state changes under the lock, then the callback and the
// next proposal run without it. Take a two-phase message of another member on an idle one: phase 1
// raises the count from 0 to 1 and the callback gets no proposal; the vote it casts goes to the
// front of the queue; the approval takes that vote out and lowers the count to 0, and
// doNextProtocol() can submit again.
void Provider::setPhaseInfo(const ha_gs_notification_t &n) {
  Lock lock(its_ProviderLock);
  const uint32_t sender = n.gs_proposer ? memberOf(n.gs_proposer) : 0;
  const bool mine = sender == its_MyID;
  ha_gs_vote_value_t vote = HA_GS_NULL_VOTE;
  bool implicitReject = false;
  switch (n.gs_notification_type) {
    case HA_GS_N_PHASE_NOTIFICATION:
      // Phase 1 follows no vote and reports HA_GS_NULL_VOTE; from phase 2 on the round before
      // ended in continue.
      vote = n.gs_phase_number <= 1 ? HA_GS_NULL_VOTE : HA_GS_VOTE_CONTINUE;
      // A member does not vote on its own leave.
      its_VoteOwed = !(n.gs_request_type == HA_GS_LEAVE && mine);
      break;
    case HA_GS_APPROVED_NOTIFICATION:
      vote = HA_GS_VOTE_APPROVE;
      its_VoteOwed = false;
      break;
    case HA_GS_REJECTED_NOTIFICATION:
      vote = HA_GS_VOTE_REJECT;
      its_VoteOwed = false;
      // The protocol was rejected although no explicit reject was reported.
      implicitReject = !(n.gs_summary_code & HA_GS_EXPLICIT_REJECT);
      break;
    default:
      lock.unlock();
      its_Host.die(DIE_GROUP_SERVICES);
      return;
  }
  its_Protocol = protocolOf(n.gs_request_type);
  // Kept from before the membership update below: the approval of this member's own join sets
  // its_Joined, and the pairing further down needs the earlier value.
  const bool wasJoined = its_Joined;
  // A member takes the state only when it was updated. One that is still joining has none yet and
  // also takes the group's current state.
  if ((n.gs_whats_changed & HA_GS_UPDATED_STATE_VALUE) ||
      ((n.gs_whats_changed & HA_GS_CURRENT_STATE_VALUE) && its_Protocol == JOIN_PROTOCOL && !its_Joined))
    its_CState = n.gs_current_state;
  if (n.gs_whats_changed & HA_GS_PROPOSED_MEMBERSHIP)
    MembershipChange(n.gs_changing_members, false, &n.gs_leave_list);
  if (n.gs_whats_changed & HA_GS_UPDATED_MEMBERSHIP) {
    // The first current member is the group leader; 0 stands for an empty group.
    its_GrpLeaderID = n.gs_current_membership.empty() ? 0 : memberOf(n.gs_current_membership.front());
    MembershipChange(n.gs_current_membership, true, nullptr);
    // Being joined follows from the list alone, so a membership without this node's id also ends
    // it.
    its_Joined = std::any_of(its_CurrMembers.begin(), its_CurrMembers.end(),
                             [this](const std::shared_ptr<CBRegister> &r) { return r->id == its_MyID; });
    if (its_Joined) its_Joining = false;
  }
  GroupNotice notice = noticeLocked();
  notice.vote = vote;
  notice.implicitReject = implicitReject;
  notice.senderID = sender;
  if (sender != 0)
    if (std::shared_ptr<CBRegister> r = findReg(sender)) notice.sender = r->pObj;
  notice.phase = static_cast<uint16_t>(n.gs_phase_number);
  notice.onePhase = n.gs_num_phases == HA_GS_ONE_PHASE;
  if (n.gs_whats_changed & HA_GS_PROPOSED_STATE_VALUE) notice.proposedState = n.gs_proposed_state;
  if (n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE) notice.segment = n.gs_message;

  const bool ends = vote == HA_GS_VOTE_APPROVE || vote == HA_GS_VOTE_REJECT;
  // A notification of this member's own protocol takes the front proposal: first the request
  // itself, in later phases the vote cast in the phase before. Its own leave takes none, and
  // neither does the first phase of its own join if it had already joined.
  bool ownsFront = false;
  if (mine) {
    ownsFront = (its_Protocol != JOIN_PROTOCOL && its_Protocol != LEAVE_PROTOCOL) ||
                (its_Protocol == JOIN_PROTOCOL && (notice.phase > 1 || !wasJoined || vote != HA_GS_NULL_VOTE));
  } else {
    // Another member's protocol: after its first phase the front proposal is this member's
    // vote, when it cast one.
    ownsFront = (ends || (!notice.onePhase && notice.phase > 1)) && !its_ProposalList.empty() &&
                its_ProposalList.front()->getProtocol() == VOTE_PROTOCOL;
  }
  std::unique_ptr<Proposal> matched;
  if (ownsFront) {
    // An own protocol without a queued proposal means that queue and group disagree, which is
    // fatal.
    if (its_ProposalList.empty()) {
      lock.unlock();
      its_Host.trace("Provider::setPhaseInfo: no proposal for this member's protocol");
      its_Host.die(DIE_INCONSISTENT);
      return;
    }
    matched = std::move(its_ProposalList.front());
    its_ProposalList.pop_front();
  } else if (its_Protocol != EXPEL_PROTOCOL && (!mine || vote == HA_GS_NULL_VOTE || !ends)) {
    ++its_InProtocol;
  }
  // A one-phase protocol of another member is raised above and lowered here in the same
  // notification, so an idle member goes from 0 to 1 and back to 0.
  if (ends && (its_Protocol != EXPEL_PROTOCOL || vote == HA_GS_VOTE_REJECT) && its_InProtocol > 0) --its_InProtocol;
  // The callback usually answers with a vote, and propose() takes this lock.
  lock.unlock();

  if (matched) matched->setRCs(HA_GS_OK, OK_RC);
  doCB(notice, std::move(matched));
  // Runs after the callback, whose vote has to go out first. While the protocol is still in flight
  // the count is above 0 and this does nothing.
  doNextProtocol();
}

// Picks the callback from its_Protocol, which must still describe the notification, and resets it
// afterwards. An expel is handled as a leave. The proposal passes to the callback; without a
// matching callback it is deleted on return.
void Provider::doCB(const GroupNotice &notice, std::unique_ptr<Proposal> proposal) {
  bool error;
  Protocol_t protocol;
  {
    dorv_base::MutexLock lock(its_ProviderLock);
    its_InCB = true;
    error = its_Error_ToDo || its_Protocol == ERROR_PROTOCOL;
    // The flag stands for one failed proposal, so it is cleared before the callback can cause
    // another.
    its_Error_ToDo = false;
    protocol = its_Protocol;
  }
  guarded("doCB", [&] {
    if (error) {
      ErrorCB(notice, std::move(proposal), its_Error_type);
      return;
    }
    switch (protocol) {
      case JOIN_PROTOCOL: JoinCB(notice, std::move(proposal)); break;
      case LEAVE_PROTOCOL: LeaveCB(notice, std::move(proposal)); break;
      case MESSAGE_PROTOCOL: MessageCB(notice, std::move(proposal)); break;
      case STATE_PROTOCOL: StateCB(notice, std::move(proposal)); break;
      case EXPEL_PROTOCOL: LeaveCB(notice, std::move(proposal)); break;
      default: break;
    }
  });
  dorv_base::MutexLock lock(its_ProviderLock);
  // The request has served its purpose once the expel has been reported; after an error it is
  // kept.
  if (protocol == EXPEL_PROTOCOL && !error) its_pExpelRequest.reset();
  its_InCB = false;
  its_Protocol = NO_PROTOCOL;
  if (its_Disconnected) its_ProposalList.clear();
}

// The summary bits are tested in order and the first match decides. For unresponsive members it
// builds an expel request from those still in the group; if this node is listed itself, it gives
// up instead of expelling others.
void Provider::announcementCb(const ha_gs_announcement_notification_t &n) {
  guarded("announcementCb", [&] {
    const uint32_t summary = n.gs_summary_code;
    if (summary & HA_GS_RESPONSIVENESS_RESPONSE) {
      for (ha_gs_provider_t id : n.gs_listed)
        if (memberOf(id) == its_MyID) its_Host.die(DIE_INCONSISTENT);
    } else if (summary & (HA_GS_TIME_LIMIT_EXCEEDED | HA_GS_RESPONSIVENESS_NO_RESPONSE)) {
      ha_gs_expel_request_t request;
      bool masterSick = false;
      {
        dorv_base::MutexLock lock(its_ProviderLock);
        its_ChgMembers.clear();
      }
      for (ha_gs_provider_t id : n.gs_listed) {
        const uint32_t member = memberOf(id);
        if (member == its_MyID) {
          its_Host.sysLog(SYSMSG_EXPELLED);
          its_Host.die(DIE_INCONSISTENT);
          return;
        }
        dorv_base::MutexLock lock(its_ProviderLock);
        // Noted before the membership test, so that a leader who is listed counts in either case.
        if (member == its_GrpLeaderID) masterSick = true;
        const bool current = std::any_of(its_CurrMembers.begin(), its_CurrMembers.end(),
                                         [member](const std::shared_ptr<CBRegister> &r) { return r->id == member; });
        // Group services refuses a request that names a non-member, so such ids are left out.
        if (!current) continue;
        request.gs_expel_list.push_back(id);
        std::shared_ptr<CBRegister> r = findReg(member);
        its_ChgMembers.push_back({r ? r->pObj : nullptr, member, 0, 0});
      }
      request.gs_num_phases = HA_GS_ONE_PHASE;
      request.gs_time_limit = static_cast<uint32_t>(daemonTimings().protocolTimeLimit.count());
      request.gs_deactivate_phase = 1;
      request.gs_deactivate_flag = "EXPEL";
      // One member should propose the expel: the master, or the others when the group leader is
      // itself unresponsive. Everyone else just keeps the request.
      if (!its_Host.isMaster() && !masterSick) {
        dorv_base::MutexLock lock(its_ProviderLock);
        its_pExpelRequest = std::move(request);
      } else if (!request.gs_expel_list.empty()) {
        proposeExpel(std::move(request));
      }
    } else if (summary & HA_GS_GROUP_DISSOLVED) {
      its_Host.sysLog(SYSMSG_GROUP_DISSOLVED);
      its_Host.exitNoRestart(EXIT_NO_RESTART);
    } else if (summary & HA_GS_GROUP_SERVICES_HAS_DIED_HORRIBLY) {
      its_Host.exitNoRestart(EXIT_NO_RESTART);
    }
  });
}

// The request is stored before proposing, because gs_propose() refuses an expel without one and
// takes its copy from there. As an urgent proposal it does not wait for the protocol in flight.
void Provider::proposeExpel(ha_gs_expel_request_t request) {
  {
    dorv_base::MutexLock lock(its_ProviderLock);
    its_pExpelRequest = std::move(request);
  }
  auto expel = std::make_unique<Proposal>(EXPEL_PROTOCOL, ONE_PHASE);
  if (!propose(expel)) its_Host.trace("Provider: the expel proposal was refused");
}

// Handles a call that was accepted first and failed later. It undoes what submit() left behind:
// the front proposal is taken as the failed one, leaves the queue, lowers the count unless it is
// an expel, and goes to ErrorCB.
void Provider::delayedErrorCb(const ha_gs_delayed_error_notification_t &n) {
  guarded("delayedErrorCb", [&] {
    const Protocol_t protocol = protocolOf(n.gs_request_type);
    bool ioError = false;
    const Outcome outcome = process_gsrc(protocol, static_cast<ha_gs_rc_t>(n.gs_delayed_rc), ioError);
    std::unique_ptr<Proposal> failed;
    GroupNotice values;
    {
      dorv_base::MutexLock lock(its_ProviderLock);
      if (ioError) its_IOError = true;
      if (outcome == Outcome::NotAccepted && !its_ProposalList.empty()) {
        failed = std::move(its_ProposalList.front());
        its_ProposalList.pop_front();
        failed->setRCs(static_cast<ha_gs_rc_t>(n.gs_delayed_rc), OK_RC);
        if (protocol != EXPEL_PROTOCOL && its_InProtocol > 0) --its_InProtocol;
        its_Error_ToDo = true;
        values = noticeLocked();
      }
    }
    if (failed) doCB(values, std::move(failed));
  });
  // Outside the guarded part, so the queue is started again even if the handling threw; the host
  // is asked to do it instead of this thread.
  its_Host.queueStartProtocol();
}
