/*
 * Runs this node's side of the group protocol: it proposes joins, messages and states, votes on
 * each phase, and acts on the result. A callback reads its notice through getPhaseInfo, which also
 * prepares the next vote; the join and message callbacks then let its_Sync remember across phases
 * what was sent, received and applied. Membership changes settle who is master and whether the
 * configuration may start, at once or after a settle-down timer. Slow or blocking steps are queued
 * as worker orders. its_Lock guards the timer and the start decisions made around it.
 */
#include "daemon/peer/PeerProtocol.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResBase.h"
#include "daemon/peer/ClusterRole.h"
#include "daemon/peer/Provider.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/internal/JoinVersionCheck.h"
#include "daemon/peer/internal/RequestBody.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelSysMsg.h"

using namespace dorv_gscl_V1;
using dorv_base::MutexLock;

namespace {
int settleDownSeconds() { return static_cast<int>(daemonTimings().settleDown.count()); }
}  // namespace

// The notice of one callback with its state values read: the current and the proposed
// state value (0 bytes when none) and their configuration versions.
struct PeerProtocol::Phase {
  // Keeps a reference, so a Phase must not outlive the notice of its callback.
  explicit Phase(const GroupNotice &n) : notice(n) {}
  const GroupNotice &notice;
  State cState{}, pState{};
  int32_t cLen = 0, pLen = 0;
  CVN_t cCVN = 0, pCVN = 0;

  ha_gs_vote_value_t vote() const { return notice.vote; }
  uint32_t sender() const { return notice.senderID; }
  bool hasSegment() const { return !notice.segment.empty(); }
  const char *segment() const { return hasSegment() ? notice.segment.data() : nullptr; }
  int32_t segmentLength() const { return static_cast<int32_t>(notice.segment.size()); }
  // The header of the segment, when it carries a whole one.
  bool header(MsgHdr_t &h) const {
    if (segmentLength() < static_cast<int32_t>(sizeof(MsgHdr_t))) return false;
    std::memcpy(&h, notice.segment.data(), sizeof h);
    return true;
  }
  // The kind of the segment (NO_MSGID when none) and whether it is its message's last.
  uint32_t segmentKind() const {
    MsgHdr_t h;
    return header(h) ? h.MsgID : NO_MSGID;
  }
  bool segmentIsLast() const {
    MsgHdr_t h;
    return header(h) && h.remaining == 0;
  }
};

void PeerOrder::doWork() {
  protocol_.doWork(reason_);
  // The order deletes itself, so it must come from new and nobody may touch it once it has run.
  delete this;
}

// The protocol deletes the timer inside this call, so nothing may use the object afterwards.
void PeerTimer::doTime() { protocol_.doTime(this); }

PeerProtocol::PeerProtocol(ClusterRole &role, ModelHost &model, PeerHost &host, UpdCtl &updCtl,
                           TOLVAMigration &migration, ReplaceConfig &replace)
    : its_Role(role), its_Model(model), its_Host(host), its_UpdCtl(updCtl), its_Migration(migration),
      its_Replace(replace) {}

PeerProtocol::~PeerProtocol() {
  MutexLock lock(its_Lock);
  cancelSettleDownTimer();
}

// ---- Proposing ------------------------------------------------------------------------------

std::vector<char> PeerProtocol::bldState(CVN_t cvn) {
  State s{};
  s.len = sizeof(State);
  s.TOLVA_VN = its_Migration.getTOLVAInstallVersionNum();
  s.CVN = cvn ? cvn : its_Role.snapshot().ourCVN;
  s.InConfig = iAmInConfig() ? 1 : 0;
  s.endianness = getLocalEndian();
  s.state_VN = gState_VN;
  s.activeTOLVA_VN = gActiveTOLVA_VN.load();
  s.replaceConfigMode = static_cast<uint32_t>(its_Replace.getReplaceConfigState());
  const char *bytes = reinterpret_cast<const char *>(&s);
  return std::vector<char>(bytes, bytes + sizeof s);
}

bool PeerProtocol::iAmInConfig() {
  const ClusterRole::View role = its_Role.snapshot();
  // sInCluster covers the gap between the decision to start the configuration and the moment the
  // role itself records it.
  return role.inConfig || role.inCluster || sInCluster;
}

void PeerProtocol::sendState(CVN_t cvn) {
  if (cvn != 0) {
    // The version is committed first because bldState(0) below reads it back from the role.
    its_Role.setCommittedVersion(cvn);
    its_Host.postStatus();
  }
  auto p = std::make_unique<Proposal>(STATE_PROTOCOL, ONE_PHASE);
  const std::vector<char> state = bldState(0);
  p->setState(state.data(), static_cast<int32_t>(state.size()));
  proposeProtocol(p);
}

void PeerProtocol::sendMsg(std::unique_ptr<Message> message) {
  auto p = std::make_unique<Proposal>(MESSAGE_PROTOCOL, N_PHASE);
  p->setMsg(std::move(message));
  proposeProtocol(p);
}

// Hands a proposal to the provider and does nothing without one. The pointer is passed by
// reference so that a refused proposal can still be asked for its return codes; it may be null by
// then, hence the tests in the trace. A refusal ends the daemon unless the provider is stopping.
void PeerProtocol::proposeProtocol(std::unique_ptr<Proposal> &p) {
  if (!p || !its_Provider) return;
  const Protocol_t protocol = p->getProtocol();
  its_Host.trace(std::string("TOLVA::proposeProtocol() ") + protocol_name(protocol) + " vote " +
                 gs_vote_type_name(p->getVote()));
  if (!its_Provider->propose(p)) {
    its_Host.trace(std::string("TOLVA::proposeProtocol() refused: ") + protocol_name(protocol) + " provider rc " +
                   std::to_string(p ? p->getProviderRC() : 0) + " gs rc " + std::to_string(p ? p->getGSRC() : 0));
    // A stopping daemon left the group: its proposals are refused by design then.
    if (!its_Provider->isStopping()) its_Host.die(DIE_GROUP_SERVICES);
  }
}

void PeerProtocol::disconnect() {
  its_Role.disconnect();
  if (its_Provider) its_Provider->disconnect();
}

int32_t PeerProtocol::memberCount() { return its_Provider ? its_Provider->getMemberCt() : 0; }

// ---- Reading a notification ------------------------------------------------------------------

bool PeerProtocol::getPhaseInfo(Phase &phase, std::unique_ptr<Proposal> &p, const char *name) {
  if (!p) p = std::make_unique<Proposal>();
  const uint32_t me = its_Role.snapshot().myNodeNum;

  bool segmentOk = true;
  if (phase.hasSegment()) {
    MsgHdr_t h;
    // A segment too short for a header counts as this node's own, so it does not displace a held
    // message. A message being received then refuses it in peerMsg.
    const uint32_t segmentSender = phase.header(h) ? h.senderID : me;
    if (p->isMsg() && segmentSender != me) p->setMsg(nullptr);
    if (!p->getMsg()) p->setMsg(std::make_unique<Message>());
    // A message this node is sending already holds all its data, so its own segments coming back
    // are not appended.
    if (!p->getMsg()->getType()) {
      try {
        p->getMsg()->peerMsg(phase.segment(), phase.segmentLength());
      } catch (const std::exception &e) {
        its_Host.trace(std::string("TOLVA::") + name + "Callback() segment refused: " + e.what());
        segmentOk = false;
      }
    }
  }

  const std::vector<char> &current = phase.notice.currentState;
  phase.cLen = readState(current.data(), static_cast<int32_t>(current.size()), phase.cState);
  phase.cCVN = phase.cLen ? phase.cState.CVN : 0;
  // A master takes the in-configuration flag from its own verification, never from the
  // group's state: that state came from its own join, and once the flag is set its end of
  // verification no longer proposes the state that brings the other members in.
  if (phase.cLen && phase.cState.InConfig && !its_Role.snapshot().master && its_Role.enterConfig())
    its_Host.postStatus();
  const std::vector<char> &proposed = phase.notice.proposedState;
  phase.pLen = readState(proposed.data(), static_cast<int32_t>(proposed.size()), phase.pState);
  phase.pCVN = phase.pLen ? phase.pState.CVN : 0;

  // A null vote marks the first phase. The reset must come before the callbacks record anything
  // about the new protocol.
  if (phase.vote() == HA_GS_NULL_VOTE) its_Sync.begin();
  if (phase.pLen) {
    // This is how approval of a request reaches every voter: the flag was cleared when this node
    // voted, and the approved state value sets it again. A configuration's state has zero here and
    // leaves it false.
    if (phase.vote() == HA_GS_VOTE_APPROVE) its_Sync.requestState(phase.pState.reserve[0] != 0);
    const int32_t proposedMode = static_cast<int32_t>(phase.pState.replaceConfigMode);
    // Members follow the replace mode that another node proposes. Leaving the active mode also
    // drops what was prepared for the replacement; this node's own proposals are skipped because
    // it already holds that mode.
    if (phase.sender() != me && proposedMode != its_Replace.getReplaceConfigState()) {
      its_Replace.setReplaceConfigState(proposedMode);
      if (proposedMode != REPLACE_ACTIVE) its_Replace.cleanupRepCfgPeer();
    }
  }
  p->clearState();
  p->setProtocol(VOTE_PROTOCOL);
  p->setVote(HA_GS_VOTE_CONTINUE);
  if (!segmentOk) {
    // The broken message goes; the vote rejects the protocol.
    p->setMsg(nullptr);
    p->setVote(HA_GS_VOTE_REJECT);
  }
  return segmentOk;
}

// ---- Join --------------------------------------------------------------------------------------

void PeerProtocol::Join() {
  // A retry order that runs after the node has joined ends here.
  if (its_Role.snapshot().joined) return;
  sInCluster = false;
  its_Host.postStatus();
  uint64_t cvn = 0;
  // The version held by the configuration becomes the committed one before the join, since it is
  // what the first phase compares with the group's.
  its_UpdCtl.getCVN(cvn, false);
  its_Role.setCommittedVersion(cvn);
  auto p = std::make_unique<Proposal>(JOIN_PROTOCOL, N_PHASE);
  proposeProtocol(p);
}

// Settles the active version for a node that is not yet joined. On failure it logs the reason,
// requests the exit and returns false, and the caller leaves without voting. On success the
// global, the central object and the mixed-version mark are set together: installed 9 with active
// 7 gives a mixed group, 9 with 9 does not.
bool PeerProtocol::verifyTOLVAVersion(const Phase &phase) {
  its_Host.refreshDORVActiveVersion();
  const JoinVersionOutcome out =
      verifyJoinVersion(its_Migration, gAVNInRegistry.load(), phase.cLen > 0, phase.cState.activeTOLVA_VN);
  if (out.exitMessage) {
    its_Host.sysLogText(out.exitMessage, out.exitText);
    its_Host.exitNoRestart(EXIT_NO_RESTART);
    return false;
  }
  gActiveTOLVA_VN = out.avn;
  its_Host.setTOLVAActiveVersion(out.avn);
  if (out.replicateNeeded) gReplicateIsNeeded = true;
  gMixVersions = out.avn != its_Migration.getTOLVAInstallVersionNum();
  return true;
}

// Gathers the versions and roles of this phase, lets the decision table choose, and turns its
// answer into the vote. The highest version must be updated first, since it is one of the inputs.
// For example, with own version 10, group state 12 and no proposed state, the table gets C=12,
// P=0, O=10 and H=12.
void PeerProtocol::testCVN(const Phase &phase, std::unique_ptr<Proposal> &p) {
  its_Sync.sawVersion(phase.cCVN);
  its_Sync.sawVersion(phase.pCVN);
  const ClusterRole::View role = its_Role.snapshot();
  SyncInput in;
  in.C = phase.cCVN;
  in.P = phase.pCVN;
  in.O = role.ourCVN;
  in.H = its_Sync.highCVN();
  in.Cin = phase.cLen && phase.cState.InConfig;
  in.Pin = phase.pLen && phase.pState.InConfig;
  in.M = role.master;
  in.I = iAmInConfig();
  in.J = role.joined;
  in.firstPhase = phase.vote() == HA_GS_NULL_VOTE;
  in.nChg = static_cast<int32_t>(phase.notice.changingMembers.size());
  in.nMem = static_cast<int32_t>(phase.notice.currentMembers.size());
  // The scope operator picks the table's free function; without it the name would mean this
  // method. The call also changes the flags, which attachMessage reads below.
  const SyncOutcome out = ::testCVN(in, its_Sync.flags());
  its_Host.trace("TOLVA::testCVN() case " + std::to_string(out.row) + " C=" + std::to_string(in.C) +
                 " P=" + std::to_string(in.P) + " O=" + std::to_string(in.O) + " H=" + std::to_string(in.H));
  if (out.stateO) {
    const std::vector<char> state = bldState(0);
    p->setState(state.data(), static_cast<int32_t>(state.size()));
  }
  if (out.attach) attachMessage(*p);
  p->setVote(out.approve ? HA_GS_VOTE_APPROVE : HA_GS_VOTE_CONTINUE);
}

void PeerProtocol::attachHeaderOnly(Proposal &p, MSGID kind) {
  // Segment number 1 is required for sending, and without data the message yields a single 44-byte
  // segment.
  p.setMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(kind, 1, its_Role.snapshot().myNodeNum), nullptr, 0));
}

void PeerProtocol::attachConfig(Proposal &p) {
  std::unique_ptr<Message> config = its_UpdCtl.getConfig();
  if (!config) {
    its_Host.trace("TOLVA: no configuration to send");
    its_Host.die(DIE_INCONSISTENT);
    return;
  }
  p.setMsg(std::move(config));
}

void PeerProtocol::attachMessage(Proposal &p) {
  if (p.isMsg()) {
    its_Host.trace("TOLVA::attachMessage() the vote already carries a message");
    its_Host.die(DIE_INCONSISTENT);
    return;
  }
  // The flags must already hold the table's decision for this phase. Only a full configuration
  // needs data; the other kinds say all they have to say in the header, and NO_MSGID attaches
  // nothing.
  const MSGID kind = attachedMessageKind(its_Sync.flags(), its_Role.snapshot().master);
  if (kind == SENDCONFIG_MSGID) attachConfig(p);
  else if (kind != NO_MSGID) attachHeaderOnly(p, kind);
}

// Records a segment in its_Sync and prepares the answer to it. The vote starts as CONTINUE,
// because a configuration or request is judged by the callback once its last segment is in. False
// comes back only when a member that is not the master gets INVALID_MSGID, and the vote is REJECT
// by then.
bool PeerProtocol::processMsg(const Phase &phase, std::unique_ptr<Proposal> &p) {
  const uint32_t kind = phase.segmentKind();
  const ClusterRole::View role = its_Role.snapshot();
  const bool fromMe = phase.sender() == role.myNodeNum;
  const bool master = role.master;
  its_Host.trace(std::string("TOLVA::processMsg() ") + msg_name(kind) + " from " + std::to_string(phase.sender()));
  p->setVote(HA_GS_VOTE_CONTINUE);
  switch (kind) {
    case SYNCHCONFIG_MSGID:
      if (!role.joined) {
        if (role.ourCVN > phase.cCVN) its_Sync.forcedToReceive();
      } else if (master && its_Sync.highCVN() != role.ourCVN) {
        const std::vector<char> state = bldState(0);
        p->setState(state.data(), static_cast<int32_t>(state.size()));
      }
      p->setMsg(nullptr);
      if (master) {
        attachConfig(*p);
        its_Sync.sendsConfig();
      }
      break;
    case REQCONFIG_MSGID:
      p->setMsg(nullptr);
      if (master) {
        attachConfig(*p);
        its_Sync.sendsConfig();
      }
      break;
    case SENDCONFIG_MSGID:
    case SENDDELTAS_MSGID:
      // The second argument is true when the message is being received and not sent. On the first
      // such segment this node gives up its own sending, so two members do not both act as the
      // source.
      its_Sync.configSegment(phase.segmentIsLast(), p->getMsg() && !p->getMsg()->getType());
      break;
    case UPDERROR_MSGID:
      its_Sync.errorSegment(fromMe);
      if (Node *sender = nodeOf(phase.sender(), true)) sender->setSynchError(true);
      its_Host.trace("CONFIG SYNCH FAILED for NODE= " + std::to_string(phase.sender()));
      p->setMsg(nullptr);
      // Several members may fail to apply the same configuration. One that failed and has not seen
      // its own report yet sends it now, after another's report has been dropped from the
      // proposal.
      if (its_Sync.mustReportFailure()) attachHeaderOnly(*p, UPDERROR_MSGID);
      break;
    case SENDREQ_MSGID:
      its_Sync.requestSegment(phase.segmentIsLast());
      break;
    case MIGRATE_MSGID:
    case SENDIVN_MSGID: break;
    case INVALID_MSGID:
      p->setMsg(nullptr);
      if (master) {
        p->setVote(HA_GS_VOTE_APPROVE);
        return true;
      }
      p->setVote(HA_GS_VOTE_REJECT);
      return false;
    default:
      // An unknown kind is answered with INVALID_MSGID, which the other members handle in the case
      // above.
      p->setMsg(nullptr);
      attachHeaderOnly(*p, INVALID_MSGID);
  }
  return true;
}

// Drives a join through its phases. The first compares versions and decides who sends what; the
// CONTINUE phases carry the configuration, which receivers try out before they approve; the final
// APPROVE or REJECT completes or undoes that attempt and updates the membership. The first two
// kinds fall through to the proposal at the end, while the final one returns, as there is nothing
// left to vote on.
void PeerProtocol::JoinCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p) {
  Phase phase(notice);
  const bool segmentOk = getPhaseInfo(phase, p, "Join");
  const ha_gs_vote_value_t vote = phase.vote();
  if (!segmentOk) {
    if (vote == HA_GS_NULL_VOTE || vote == HA_GS_VOTE_CONTINUE) proposeProtocol(p);
    return;
  }
  if (vote == HA_GS_NULL_VOTE) {
    const ClusterRole::View role = its_Role.snapshot();
    // Must precede testCVN, which raises this starting value to the versions it sees in the
    // states.
    its_Sync.startFrom(role.ourCVN);
    if (gpSelf) gpSelf->setJoining(true);
    {
      MutexLock lock(its_Lock);
      // A join during the settle-down time restarts the timer and keeps it held until the join
      // ends, so it cannot fire halfway through. sUnlock records the hold for the final phase and
      // makes releaseSettleDownHold leave it alone.
      if (role.master && its_pSDT && its_Host.testTimer(its_pSDT, true)) {
        its_pSDT->setTime(settleDownSeconds());
        sUnlock = true;
      }
    }
    if (!role.joined && !verifyTOLVAVersion(phase)) return;
    testCVN(phase, p);
  } else if (vote == HA_GS_VOTE_CONTINUE) {
    // With no segment in this phase and no configuration so far, the table is asked again, because
    // the states may have changed since the last vote.
    if (!phase.hasSegment() && !its_Sync.configReceived()) testCVN(phase, p);
    if (phase.hasSegment()) processMsg(phase, p);
    if (its_Sync.configReceived() && its_Sync.segmentsComplete() && !its_Sync.errorReceived()) {
      // The members that do not receive the configuration have nothing to apply and approve as
      // soon as it is complete.
      if (!its_Sync.flags().rcvConfig) {
        p->setVote(HA_GS_VOTE_APPROVE);
      } else {
        // The message moves out of the proposal because it is needed twice: here with CONTINUE, to
        // try the update, and in the final phase with the group's verdict.
        its_Sync.keepMessage(p->takeMsg());
        const bool applied = its_UpdCtl.applyUpd(its_Sync.message(), HA_GS_VOTE_CONTINUE, its_Sync.errorText(),
                                                 true) != HA_GS_VOTE_REJECT;
        its_Sync.applied(applied);
        if (!applied) attachHeaderOnly(*p, UPDERROR_MSGID);
        // A member that failed votes CONTINUE and not REJECT, so that its error report gets a
        // phase in which to reach the others.
        p->setVote(applied ? HA_GS_VOTE_APPROVE : HA_GS_VOTE_CONTINUE);
      }
    } else if (its_Sync.errorReceived() && !phase.hasSegment()) {
      // Once the reports stop arriving, a member that failed rejects and the others approve.
      p->setVote(its_Sync.failed() ? HA_GS_VOTE_REJECT : HA_GS_VOTE_APPROVE);
    }
  } else {
    if (gpSelf) gpSelf->setJoining(false);
    // The update tried earlier is now told the final vote. The message may be dropped only after
    // this call.
    if (its_Sync.flags().rcvConfig && its_Sync.message())
      its_UpdCtl.applyUpd(its_Sync.message(), vote, its_Sync.errorText(), true);
    its_Sync.dropMessage();
    p.reset();
    {
      MutexLock lock(its_Lock);
      // Ends the hold taken in the first phase; the timer may have been deleted since, hence the
      // null test.
      if (sUnlock && its_pSDT) its_Host.unLockTimer(its_pSDT);
      sUnlock = false;
    }
    const ClusterRole::View role = its_Role.snapshot();
    // Kept before setJoined changes it: processMembership registers all current members for a
    // newcomer but only the changed ones for an older member.
    const bool wasJoined = role.joined;
    if (vote == HA_GS_VOTE_APPROVE) {
      if (!wasJoined) {
        gJoinRetryCnt = 0;
        its_Role.setJoined(true);
        its_Host.trace("We have >>>> SUCCESSFULLY <<<< JOINED");
        its_Host.sysLogNumbers(SYSMSG_JOINED_GROUP,
                               {static_cast<int>(role.myNodeNum), static_cast<int>(notice.groupLeader)});
      }
      its_Role.setCommittedVersion(phase.cCVN);
      its_Host.postStatus();
      // A member that joins the master's group learns the requests in effect from it.
      if (wasJoined && role.master && ResBase::anyRequestsInEffect(its_Model.directory())) queueOrder(RESEND_REQUESTS);
      // The group is already configured, so this node starts its control points and command
      // threads now. Otherwise StateCallback does so when an in-configuration state is proposed.
      if (phase.cLen && phase.cState.InConfig && !role.master) {
        its_Host.initRccp();
        its_Host.createCmdThread();
      }
      processMembership(notice, wasJoined);
    } else if (!its_Sync.failed() && !wasJoined) {
      const int retries = daemonTimings().joinRetries;
      if (gJoinRetryCnt < retries) {
        its_Host.trace("GS JOIN protocol fail; sending GS_JOIN_RETRY order to worker thread; retry " +
                       std::to_string(gJoinRetryCnt + 1) + " of " + std::to_string(retries) + ".");
        queueOrder(GS_JOIN_RETRY);
        ++gJoinRetryCnt;
      } else {
        its_Host.trace("GS_JOIN_RETRY_COUNT (" + std::to_string(retries) + ") exceeded.");
        its_Host.sysLogNumbers(SYSMSG_JOIN_RETRY_EXCEEDED, {retries});
        its_Host.exitProcess(EXIT_RETRIES_EXHAUSTED);
      }
    } else if (its_Sync.failed()) {
      // A member already in the group has to leave it before it ends.
      if (wasJoined) disconnect();
      its_Host.trace("CONFIG SYNCH FAILURE ABORTING JOIN");
      its_Host.die(DIE_INCONSISTENT);
    }
    return;
  }
  proposeProtocol(p);
}

// ---- Message, state and leave protocols -----------------------------------------------------------

void PeerProtocol::MsgCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p) {
  Phase phase(notice);
  const bool segmentOk = getPhaseInfo(phase, p, "Msg");
  const ha_gs_vote_value_t vote = phase.vote();
  const ClusterRole::View role = its_Role.snapshot();
  const uint32_t me = role.myNodeNum;
  const bool master = role.master;
  if (!segmentOk) {
    if (vote == HA_GS_NULL_VOTE || vote == HA_GS_VOTE_CONTINUE) proposeProtocol(p);
    return;
  }
  const uint32_t kind = phase.segmentKind();
  if (vote == HA_GS_NULL_VOTE) {
    its_Sync.messageBegins(phase.sender() == me);
    if (kind == MIGRATE_MSGID) {
      const Message *m = p->getMsg();
      // The master knows the version it proposed. The others read it from the second word of the
      // payload, at offset 4; a payload under 8 bytes leaves 0, which is voted down.
      uint32_t proposed = gProposedTOLVA_AVN.load();
      if (!master) {
        proposed = 0;
        if (m && m->getLen() >= 8) std::memcpy(&proposed, m->getData() + 4, 4);
      }
      p->setMsg(nullptr);
      p->setVote(proposed && its_Migration.isCompatible(proposed) ? HA_GS_VOTE_APPROVE : HA_GS_VOTE_REJECT);
      proposeProtocol(p);
      // The version is only remembered here; it becomes active when the approval arrives.
      its_Sync.migrationProposed(proposed);
      return;
    }
    if (kind == SENDIVN_MSGID) {
      const Message *m = p->getMsg();
      // The sender knows its own version, and a payload too short for both numbers is ignored
      // while the vote stays an approval.
      if (phase.sender() != me && m && m->getLen() >= static_cast<int32_t>(sizeof(SendIVNData))) {
        SendIVNData d;
        std::memcpy(&d, m->getData(), sizeof d);
        for (ResBase *o : its_Model.directory().snapshot(LISTNODE)) {
          Node *n = static_cast<Node *>(o);
          if (n->getNodeNum() == d.nodeNum) n->set_TOLVA_IVN(d.installedVN);
        }
      }
      p->setMsg(nullptr);
      p->setVote(HA_GS_VOTE_APPROVE);
      proposeProtocol(p);
      its_Sync.ivnSent();
      return;
    }
  }
  if (vote == HA_GS_VOTE_APPROVE && its_Sync.migrationPending()) {
    // The members switch to the new version when they see the approval. The steps that follow a
    // migration are queued by the master alone.
    gActiveTOLVA_VN = its_Sync.proposedAVN();
    its_Host.setTOLVAActiveVersion(its_Sync.proposedAVN());
    if (master) queueOrder(POST_MIGRATION);
    its_Host.postStatus();
    its_Sync.migrationEnded();
    return;
  }
  if ((vote == HA_GS_VOTE_APPROVE || vote == HA_GS_VOTE_REJECT) && its_Sync.ivnPending()) {
    its_Sync.ivnEnded();
    return;
  }
  if (vote == HA_GS_VOTE_REJECT && its_Sync.migrationPending()) {
    // The group turned the migration down, so the master switches automation on again and clears
    // its migration mark; the active version was never changed.
    if (master) {
      its_Host.updAutomation(true);
      its_Host.setInMigration(false);
    }
    its_Sync.migrationEnded();
    return;
  }
  // True only when the approving state value carried the approval bit. The request was kept when
  // its last segment came and takes effect here, after the whole group has agreed.
  if (vote == HA_GS_VOTE_APPROVE && its_Sync.requestReceived()) {
    if (const Message *request = its_Sync.message()) {
      const char *body = request->getData();
      const size_t length = static_cast<size_t>(request->getLen());
      // Only the master submits requests: a message of another member changes nothing.
      if (phase.sender() == 0 || phase.sender() != role.masterNodeNum) {
        its_Host.trace("TOLVA::MsgCallback() request message refused: sent by node " + std::to_string(phase.sender()) +
                       ", the master is node " + std::to_string(role.masterNodeNum));
        its_Host.requestNotApplied(body, length);
      } else if (isValidRequestBody(body, length, its_Host.requestUserFields())) {
        its_Host.applyRequest(body, length);
      } else {
        its_Host.trace("TOLVA::MsgCallback() request message refused: its body of " + std::to_string(length) +
                       " bytes is short or inconsistent");
        its_Host.requestNotApplied(body, length);
      }
    }
    its_Sync.dropMessage();
    its_Sync.requestHandled();
    return;
  }
  if (vote == HA_GS_NULL_VOTE || vote == HA_GS_VOTE_CONTINUE) {
    if (phase.hasSegment() && !processMsg(phase, p)) p->setVote(HA_GS_VOTE_REJECT);
    // The completeness flag survives into later phases. Requiring a segment in this one keeps a
    // finished message from being handled a second time.
    const bool complete = phase.hasSegment() && its_Sync.segmentsComplete() && p->getMsg();
    if (complete && its_Sync.requestReceived()) {
      its_Sync.keepMessage(p->takeMsg());
      // Cleared now and set again by getPhaseInfo only if the approval brings the bit placed in
      // the state below. A request that is not approved thus stays unapplied.
      its_Sync.requestHandled();
      State approve{};
      approve.reserve[0] = STATE_REQUEST_APPROVED;
      p->setState(&approve, sizeof approve);
      p->setVote(HA_GS_VOTE_APPROVE);
    } else if (complete && !its_Sync.errorReceived() && (kind == SENDCONFIG_MSGID || kind == SENDDELTAS_MSGID)) {
      its_Sync.keepMessage(p->takeMsg());
      const bool applied =
          its_UpdCtl.applyUpd(its_Sync.message(), vote, its_Sync.errorText(), false) == HA_GS_VOTE_APPROVE;
      its_Sync.applied(applied);
      if (applied) {
        p->setVote(HA_GS_VOTE_APPROVE);
        // The sender adds the version it has just applied to its vote. If 10 is committed and 11
        // applied, the state carries 11, and the final phase commits 11 on the members that read
        // it.
        if (its_Sync.flags().sendConfig) {
          uint64_t appliedCVN = 0;
          if (its_UpdCtl.getCVN(appliedCVN, true)) {
            const std::vector<char> state = bldState(appliedCVN);
            p->setState(state.data(), static_cast<int32_t>(state.size()));
          } else {
            // Without a readable version the sender cannot propose a correct state, so it leaves
            // the group.
            disconnect();
          }
        }
      } else {
        attachHeaderOnly(*p, UPDERROR_MSGID);
        p->setVote(HA_GS_VOTE_CONTINUE);
        its_Host.trace("CONFIG SYNCH FAILURE");
      }
    } else if (!phase.hasSegment() && vote == HA_GS_VOTE_CONTINUE && its_Sync.errorReceived()) {
      p->setVote(its_Sync.failed() ? HA_GS_VOTE_REJECT : HA_GS_VOTE_APPROVE);
    }
    proposeProtocol(p);
    return;
  }
  // The end of the protocol.
  if (vote == HA_GS_VOTE_APPROVE && phase.pCVN != 0) {
    its_Role.setCommittedVersion(phase.pCVN);
    its_Host.postStatus();
  }
  // A request still held at this point was not applied, and its owner is told so. This comes
  // before dropMessage, which frees the body.
  if (const Message *kept = its_Sync.message(); kept && kept->getHdr() && kept->getHdr()->getMsgID() == SENDREQ_MSGID)
    its_Host.requestNotApplied(kept->getData(), static_cast<size_t>(kept->getLen()));
  if (its_Sync.message()) its_UpdCtl.applyUpd(its_Sync.message(), vote, its_Sync.errorText(), its_Sync.flags().synchConfig);
  its_Sync.dropMessage();
  p.reset();
  if (its_Sync.flags().synchConfig && master && vote == HA_GS_VOTE_APPROVE) its_Host.die(DIE_ON_REQUEST);
}

// Reacts to a state value from a member that is in the configuration; other states end after the
// common reading. Members other than the master adopt the group's active version and start their
// control points and command threads. The master starts its engine the first time and its updates
// each time. It gets here through its own proposal too, made by inConfig.
void PeerProtocol::StateCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p) {
  Phase phase(notice);
  getPhaseInfo(phase, p, "State");
  p.reset();
  if (!phase.pLen || !phase.pState.InConfig) return;
  const bool master = its_Role.snapshot().master;
  if (!master) {
    if (phase.cLen) {
      const uint32_t avn = phase.cState.activeTOLVA_VN;
      // Checked before the version is adopted, so an incompatible node exits with its old active
      // version still in place.
      if (!its_Migration.isCompatible(avn)) {
        const std::string ivn = its_Migration.getTOLVAInstallVersionStr();
        its_Host.trace("Our install version (" + ivn + ") is incompatible to this AVN (" + versionText(avn) + ").");
        its_Host.sysLogText(SYSMSG_IVN_INCOMPATIBLE, "IVN (" + ivn + "), AVN (" + versionText(avn) + ")");
        its_Host.exitNoRestart(EXIT_NO_RESTART);
        return;
      }
      gActiveTOLVA_VN = avn;
      its_Host.setTOLVAActiveVersion(avn);
      gMixVersions = avn != its_Migration.getTOLVAInstallVersionNum();
    }
    its_Host.initRccp();
    its_Host.createCmdThread();
  }
  its_Role.enterConfig();
  its_Host.postStatus();
  // The exchange lets the engine's first start happen once, whether this path or inConfig gets
  // there first.
  if (master && !gInConfig.exchange(true)) {
    its_Host.engineRestarts();
    its_Host.startEngine(true);
  }
  if (master) its_UpdCtl.startUpdates();
}

// Approves a leave in its first phase, so a CONTINUE phase is not expected and ends the daemon.
// The final phase passes the notice on as a membership change.
void PeerProtocol::LeaveCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p) {
  Phase phase(notice);
  getPhaseInfo(phase, p, "Leave");
  if (phase.vote() == HA_GS_NULL_VOTE) {
    p->setMsg(nullptr);
    p->setVote(HA_GS_VOTE_APPROVE);
    proposeProtocol(p);
    return;
  }
  if (phase.vote() == HA_GS_VOTE_CONTINUE) {
    its_Host.trace("TOLVA::LeaveCallback() unexpected CONTINUE");
    its_Host.die(DIE_INCONSISTENT);
    return;
  }
  p.reset();
  processMembership(notice, its_Role.snapshot().joined);
}

// ---- Membership and master ---------------------------------------------------------------------

Node *PeerProtocol::nodeOf(uint32_t nodeNum, bool create) {
  Node *node = its_Model.directory().nodeNum2nodeObj(nodeNum);
  // A node that the model does not know yet can be created on demand, and is then registered so
  // that later lookups through the provider find it.
  if (!node && create) {
    node = new Node(its_Model, nodeNum);
    if (its_Provider) its_Provider->Register(node, nodeNum);
  }
  return node;
}

// Brings nodes, roles and the start of the configuration in line with a membership notice. It
// marks the members that came or went, then settles who is master, and last decides whether to
// start the configuration, wait, or stop waiting. Later steps use the roles set by earlier ones,
// so the order must stay.
void PeerProtocol::processMembership(const GroupNotice &notice, bool wasJoined) {
  const uint32_t me = its_Role.snapshot().myNodeNum;
  const bool joinProtocol = notice.protocol == JOIN_PROTOCOL;
  // Expelled members have left the group as members that leave it have.
  const bool membersLeft = notice.protocol == LEAVE_PROTOCOL || notice.protocol == EXPEL_PROTOCOL;
  // A newcomer has seen none of the earlier joins, so it goes through the full list once. A
  // registration without an object gets one.
  if (joinProtocol && !wasJoined) {
    for (const CBRegister &m : notice.currentMembers) {
      const std::optional<CBRegister> registered = its_Provider->findRegistration(m.id);
      Node *known = registered ? registered->pObj : nullptr;
      Node *node = known ? known : nodeOf(m.id, true);
      if (!known) its_Provider->RegisterChange(m.id, node);
      node->setProvider(true);
    }
  }
  for (const MEMBER_INFO &m : notice.changingMembers) {
    const std::optional<CBRegister> registered = its_Provider->findRegistration(m.id);
    if (!registered) continue;
    Node *node = registered->pObj ? registered->pObj : nodeOf(m.id, true);
    if (!registered->pObj) its_Provider->RegisterChange(m.id, node);
    // True on a join; a leave or an expulsion clears the mark.
    node->setProvider(joinProtocol);
    if (m.id == me) its_Role.setJoined(joinProtocol);
    if (joinProtocol && m.id != me) {
      its_Host.trace("Node " + std::to_string(m.id) + " joined the peer group");
      its_Host.sysLogNumbers(SYSMSG_MEMBER_JOINED, {static_cast<int>(m.id)});
      node->setSynchError(false);
    } else if (!joinProtocol) {
      node->setLeaveCode(m.leave, m.reason);
      its_Host.trace("Node " + std::to_string(m.id) + " left the peer group");
      its_Host.sysLogNumbers(SYSMSG_MEMBER_LEFT, {static_cast<int>(m.id)});
    }
  }

  const uint32_t leader = notice.groupLeader;
  // Taken after the loop, which may have changed this node's joined flag, and before setMaster and
  // setMasterNode, so it still holds the previous master for the comparisons below.
  const ClusterRole::View before = its_Role.snapshot();
  const bool wasMaster = before.master;
  // Being the group leader is not enough: a node that is itself leaving is no longer joined and
  // cannot be master.
  const bool master = leader == me && before.joined;
  const bool becameMaster = master && !wasMaster;
  its_Role.setMaster(master);
  if (master != wasMaster) its_Host.masterChanged();
  if (becameMaster && joinProtocol) its_Host.trace("WE ARE the >>>>> MASTER <<<<<");
  // A new master that is not the lead of a replacement in progress can take no part in it
  // (the lead and its update are gone): it leaves the mode and publishes its state.
  if (becameMaster && its_Replace.isInReplaceConfigMode() && its_Replace.getReplaceLead() == 0) {
    its_Host.trace("TOLVA: the new master leaves the replace configuration mode");
    cu_rel_error_1(its_Replace.abortReplaceConfig());
  }
  if (membersLeft) {
    if (becameMaster) {
      // A change of master is logged for leaves and expulsions only; a member that sees a new
      // leader also treats the engine as not ready.
      its_Host.sysLogNumbers(SYSMSG_NOW_MASTER, {});
    } else if (!master && leader != before.masterNodeNum) {
      its_Host.sysLogNumbers(SYSMSG_NEW_MASTER, {static_cast<int>(leader)});
      its_Role.setEngineReady(false);
    }
  }
  its_Role.setMasterNode(leader);
  if (Node *leaderNode = its_Model.directory().nodeNum2nodeObj(leader)) {
    its_Role.setMasterID(leaderNode->getNodeID());
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(leaderNode->getNodeID()));
    its_Host.trace(std::string("TOLVA::setMasterID() its_MasterID = ") + id);
    if (const char *name = leaderNode->getRsrcName()) its_Role.setMasterName(name);
  }
  if (!master && before.redirect) its_Role.setRedirect(false);
  const int32_t members = static_cast<int32_t>(notice.currentMembers.size());
  // A leader without a session does not keep the role when other members are present: it steps
  // down and leaves the group. Alone it stays. The return skips the start decision below, which is
  // for a master.
  if (master && !its_Host.inSession() && members > 1) {
    its_Role.setMaster(false);
    its_Host.masterChanged();
    auto leave = std::make_unique<Proposal>(LEAVE_PROTOCOL, ONE_PHASE);
    leave->setLeaveCode(1);
    proposeProtocol(leave);
    return;
  }

  bool startConfigNow = false;
  {
    // The timer and the start flag are decided under the lock, because timer and node events
    // change them too. The order itself is queued after the lock is released.
    MutexLock lock(its_Lock);
    const ClusterRole::View role = its_Role.snapshot();
    its_Role.setConfigQuorum(members >= role.quorumCt);
    its_Host.postStatus();
    if (master) {
      const int32_t total = role.totalNodeCnt;
      const bool inConfiguration = iAmInConfig();
      if (members < role.startupQuorumCt) {
        // Too few members to start. Only a loss of members stops a running timer; a join that is
        // still short of the quorum leaves it as it is.
        if (membersLeft && its_pSDT && its_Host.testTimer(its_pSDT, true)) cancelSettleDownTimer();
      } else if (becameMaster) {
        // A new master of several nodes waits for the others to arrive, while a single-node
        // cluster or one already configured starts at once. With 3 nodes and a startup quorum of
        // 2, the second member starts the timer, and the third can end the wait early in the
        // branch below.
        if (!inConfiguration && total != 1) {
          if (!its_pSDT) startSettleDownTimer();
        } else {
          sInCluster = true;
          startConfigNow = true;
        }
      } else if (!inConfiguration) {
        if (!its_pSDT) {
          startSettleDownTimer();
        } else if (its_Host.testTimer(its_pSDT, true)) {
          // Everyone is in the group and every daemon is present, so waiting longer would gain
          // nothing.
          if (members == total && its_Host.subscriberCount() == total) {
            cancelSettleDownTimer();
            sInCluster = true;
            startConfigNow = true;
          } else {
            // testTimer took a hold on the timer. If it is not cancelled, the hold must be given
            // back or the timer could not go on.
            releaseSettleDownHold();
          }
        }
      } else if (!role.inCluster) {
        startConfigNow = true;
      }
    }
  }
  if (startConfigNow) queueOrder(START_CONFIG);
}

// ---- Worker orders and timers ----------------------------------------------------------------------

void PeerProtocol::startSettleDownTimer() {
  const int seconds = settleDownSeconds();
  its_pSDT = new PeerTimer(*this, SETTLE_DOWN_TO, seconds);
  its_Role.setSettleDownTime(true);
  its_Host.trace("SETTLE_DOWN_TO (" + std::to_string(seconds) + " seconds)");
  its_Host.startTimer(its_pSDT);
}

// Called with its_Lock held. The timer is cancelled before it is deleted, so the worker no longer
// refers to it, and without a timer the call does nothing.
void PeerProtocol::cancelSettleDownTimer() {
  if (!its_pSDT) return;
  its_Host.cancelTimer(its_pSDT);
  delete its_pSDT;
  its_pSDT = nullptr;
  its_Role.setSettleDownTime(false);
}

void PeerProtocol::releaseSettleDownHold() {
  // While a join is in progress the hold belongs to JoinCallback, which releases it in its final
  // phase.
  if (!sUnlock) its_Host.unLockTimer(its_pSDT);
}

bool PeerProtocol::settleDownTimerRuns() {
  MutexLock lock(its_Lock);
  return its_pSDT != nullptr;
}

void PeerProtocol::queueOrder(tolva_work_t order) { its_Host.scheduleWork(new PeerOrder(*this, order)); }

void PeerProtocol::startConfig() {
  {
    MutexLock lock(its_Lock);
    // Both the order and the timer lead here. The role decides under the lock whether the start
    // goes ahead, and a refusal skips the steps below.
    if (!its_Role.startConfiguration()) return;
  }
  its_Host.initRccp();
  its_Host.verifyConfig();
}

void PeerProtocol::doWork(tolva_work_t order) {
  switch (order) {
    case START_CONFIG: startConfig(); break;
    case VERIFY_CONFIG_COMPLETE:
      // Mastership may have moved while the order was queued, so it is looked at again when the
      // order runs.
      if (its_Role.snapshot().master) inConfig();
      break;
    case SYNCHRONIZE_CONFIG: break;
    case GS_JOIN_RETRY:
      // The pause holds up the worker itself, so other orders wait for it too.
      its_Host.pause(daemonTimings().joinRetryPause);
      Join();
      break;
    case POST_MIGRATION: postMigrationComplete(); break;
    case SEND_IVN: sendIVN(); break;
    case START_QUEUED_PROTOCOL: startQueuedProtocol(); break;
    case START_NEW_CONFIG: its_Host.createNewConfig(); break;
    case RESEND_REQUESTS:
      if (its_Role.snapshot().master) ResBase::resendRequests(its_Model.directory());
      break;
  }
}

void PeerProtocol::doTime(PeerTimer *timer) {
  switch (timer->getReason()) {
    case SETTLE_DOWN_TO: {
      {
        MutexLock lock(its_Lock);
        // The pointer is cleared only if it still means this timer. Clearing it before the delete
        // keeps other callers from finding a freed timer.
        if (timer == its_pSDT) its_pSDT = nullptr;
        its_Role.setSettleDownTime(false);
      }
      delete timer;
      // startConfig takes its_Lock itself, so the block above has to end first.
      startConfig();
      break;
    }
    case WQT_SDT_TO:
      delete timer;
      if (its_Role.snapshot().master) {
        // The time allowed for verification has run out: the master closes it and goes on into the
        // configuration.
        its_Host.endVerification();
        inConfig();
      }
      break;
    default: delete timer;
  }
}

// Takes the master into the configuration after verification. The first time, it proposes its
// state, and StateCallback starts the engine when that state comes round. If the flag was already
// set, no state is proposed and the engine is started here, once, guarded by gInConfig. A node
// that has not joined gets its command threads and nothing more.
void PeerProtocol::inConfig() {
  its_Host.createCmdThread();
  if (!its_Role.snapshot().joined) return;
  if (its_Role.enterConfig()) {
    its_Host.postStatus();
    // The state is proposed before the active version's update: a state value is built
    // when it is proposed, so proposed after the update it would carry the version from
    // before it and become the group's state when the update has already raised it.
    sendState(0);
    if (gReplicateIsNeeded) its_Host.replicateAVN();
  } else if (!gInConfig.exchange(true)) {
    its_Host.startEngine(true);
    its_UpdCtl.startUpdates();
  }
}

void PeerProtocol::calculateQuorum() {
  const int32_t members = memberCount();
  bool startConfigNow;
  {
    // The counts and the flag change together, as the membership handling reads them.
    MutexLock lock(its_Lock);
    const ClusterRole::View role = its_Role.countQuorum(members);
    // A changed node count can give a configured master its quorum without any member joining, so
    // the missing start is requested here.
    startConfigNow = role.master && iAmInConfig() && !role.inCluster;
  }
  if (startConfigNow) queueOrder(START_CONFIG);
}

void PeerProtocol::plusTotalNodeCnt() {
  // The total must change first, because the quorum is worked out from it.
  its_Role.addNodes(1);
  calculateQuorum();
}

void PeerProtocol::minusTotalNodeCnt() {
  its_Role.addNodes(-1);
  calculateQuorum();
}

// The master's reaction to a node whose daemon has appeared. In a running cluster it may regain
// the quorum; before that it starts, restarts or ends the settle-down time. The counts are fetched
// before the lock is taken, and the orders are queued after it is released.
void PeerProtocol::nodeJoin() {
  if (!its_Role.snapshot().master) return;
  its_Host.queueEngineWork(PEER_REPORT_STATE);
  const int32_t members = memberCount();
  // The old value is needed below to tell a quorum just regained from one that was there all
  // along.
  const bool hadQuorum = its_Role.snapshot().inConfigQuorum;
  const int32_t subscribers = its_Host.subscriberCount();
  bool startConfigNow = false, postMigration = false;
  {
    MutexLock lock(its_Lock);
    const ClusterRole::View role = its_Role.snapshot();
    const int32_t total = role.totalNodeCnt;
    if (role.inCluster) {
      if (members >= role.quorumCt) {
        its_Role.setConfigQuorum(true);
        its_Host.postStatus();
      }
    } else if (!its_pSDT) {
      if (members >= role.quorumCt) startSettleDownTimer();
    } else if (its_Host.testTimer(its_pSDT, true)) {
      // With 3 nodes, the second arrival gives the rest a full new waiting time. When members and
      // daemons both reach 3, the timer goes and the configuration starts.
      if (subscribers != total || members != total) {
        its_pSDT->setTime(settleDownSeconds());
        releaseSettleDownHold();
      } else {
        cancelSettleDownTimer();
        startConfigNow = true;
      }
    }
    // An engine that was started earlier and has its quorum back runs the same closing steps as a
    // finished migration: automation on, migration mark off and the active version written.
    postMigration = !hadQuorum && its_Host.engineStarted() && its_Role.snapshot().inConfigQuorum;
    if (postMigration) its_Role.setPriorNodeCt(static_cast<uint32_t>(members));
  }
  if (startConfigNow) queueOrder(START_CONFIG);
  if (postMigration) {
    queueOrder(POST_MIGRATION);
    its_UpdCtl.startUpdates();
  }
}

void PeerProtocol::nodeLeave() {
  if (!its_Role.snapshot().master) return;
  const int32_t members = memberCount();
  {
    MutexLock lock(its_Lock);
    const ClusterRole::View role = its_Role.snapshot();
    // The quorum is lost by the number of daemons present, while the timer below goes by the
    // members of the group.
    if (its_Host.subscriberCount() < role.quorumCt) {
      its_Role.setConfigQuorum(false);
      its_Host.postStatus();
    }
    // A leave during the settle-down time restarts it: nothing else would start the
    // configuration when the group's own leave has already been handled.
    if (its_pSDT && its_Host.testTimer(its_pSDT, true)) {
      // With a startup quorum of 2, falling from 3 members to 2 starts the wait afresh, and
      // falling to 1 gives it up until members return.
      if (members >= role.startupQuorumCt) {
        its_pSDT->setTime(settleDownSeconds());
        releaseSettleDownHold();
      } else {
        cancelSettleDownTimer();
      }
    }
  }
  if (its_Host.engineStarted()) its_Host.queueEngineWork(PEER_SET_QUORUM);
}

void PeerProtocol::updateQuorumState(uint32_t state) {
  // The engine gets work only when the role reports true for the new state; the status is posted
  // either way.
  if (its_Role.setOpQuorumState(state)) its_Host.queueEngineWork(PEER_SET_QUORUM);
  its_Host.postStatus();
}

void PeerProtocol::postMigrationComplete() {
  // The comparison comes before replicateAVN, while the registry's version can still differ from
  // the active one. Resources need new attributes only in that case.
  if (gActiveTOLVA_VN.load() != gAVNInRegistry.load()) its_Host.refreshManagedResources();
  its_Host.updAutomation(true);
  its_Host.setInMigration(false);
  its_Host.replicateAVN();
  its_Host.postStatus();
}

void PeerProtocol::sendIVN() {
  const uint32_t me = its_Role.snapshot().myNodeNum;
  SendIVNData data{me, its_Migration.getTOLVAInstallVersionNum()};
  // Message copies the data, so the local struct may go out of scope. Receivers take the numbers
  // from the first phase and do not keep the message.
  sendMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(SENDIVN_MSGID, 1, me), &data,
                                    static_cast<int32_t>(sizeof data)));
}

void PeerProtocol::startQueuedProtocol() {
  if (its_Provider) its_Provider->doNextProtocol();
}
