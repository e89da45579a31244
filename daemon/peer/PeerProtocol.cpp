#include "daemon/peer/PeerProtocol.h"

#include <cstring>
#include <exception>

#include "daemon/core/DaemonGlobals.h"
#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/peer/JoinVersionCheck.h"
#include "daemon/peer/Provider.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/RequestBody.h"
#include "daemon/peer/UpdCtl.h"

using namespace dorv_gscl_V1;

namespace {
constexpr int SETTLE_DOWN_SECONDS = 20;
constexpr int JOIN_RETRY_LIMIT = 5;
constexpr std::chrono::seconds JOIN_RETRY_PAUSE{20};
}  // namespace

void PeerOrder::doWork() {
  protocol_.doWork(reason_);
  delete this;
}

void PeerTimer::doTime() { protocol_.doTime(this); }

PeerProtocol::PeerProtocol(TOLVA &tolva, PeerHost &host, UpdCtl &updCtl, TOLVAMigration &migration,
                           ReplaceConfig &replace)
    : its_TOLVA(tolva), its_Host(host), its_UpdCtl(updCtl), its_Migration(migration), its_Replace(replace) {}

PeerProtocol::~PeerProtocol() { cancelSettleDownTimer(); }

// ---- Proposing ------------------------------------------------------------------------------

std::vector<char> PeerProtocol::bldState(CVN_t cvn) {
  State s{};
  s.len = sizeof(State);
  s.TOLVA_VN = its_Migration.getTOLVAInstallVersionNum();
  s.CVN = cvn ? cvn : its_TOLVA.its_OurCVN.load();
  s.InConfig = iAmInConfig() ? 1 : 0;
  s.endianness = getLocalEndian();
  s.state_VN = gState_VN;
  s.activeTOLVA_VN = gActiveTOLVA_VN.load();
  s.replaceConfigMode = static_cast<uint32_t>(its_Replace.getReplaceConfigState());
  const char *bytes = reinterpret_cast<const char *>(&s);
  return std::vector<char>(bytes, bytes + sizeof s);
}

bool PeerProtocol::iAmInConfig() { return its_TOLVA.its_InConfig || its_TOLVA.its_InCluster || sInCluster; }

void PeerProtocol::sendState(CVN_t cvn) {
  if (cvn != 0) {
    its_TOLVA.its_OurCVN = cvn;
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

void PeerProtocol::proposeProtocol(std::unique_ptr<Proposal> &p) {
  if (!p || !its_Provider) return;
  const Protocol_t protocol = p->getProtocol();
  its_Host.trace(std::string("TOLVA::proposeProtocol() ") + protocol_name(protocol) + " vote " +
                 gs_vote_type_name(p->getVote()));
  if (!its_Provider->propose(p)) {
    its_Host.trace(std::string("TOLVA::proposeProtocol() refused: ") + protocol_name(protocol) + " provider rc " +
                   std::to_string(p ? p->getProviderRC() : 0) + " gs rc " + std::to_string(p ? p->getGSRC() : 0));
    // A stopping daemon left the group: its proposals are refused by design then.
    if (!its_Provider->isStopping()) its_Host.die(5);
  }
}

void PeerProtocol::disconnect() {
  its_TOLVA.its_Master = false;
  its_TOLVA.its_Joined = false;
  its_TOLVA.its_Disconnect = true;
  if (its_Provider) its_Provider->disconnect();
}

// ---- Reading a notification ------------------------------------------------------------------

uint32_t PeerProtocol::segmentKind() const {
  if (!spBuf || sBufLen < static_cast<int32_t>(sizeof(MsgHdr_t))) return NO_MSGID;
  MsgHdr_t h;
  std::memcpy(&h, spBuf, sizeof h);
  return h.MsgID;
}

bool PeerProtocol::segmentIsLast() const {
  if (!spBuf || sBufLen < static_cast<int32_t>(sizeof(MsgHdr_t))) return false;
  MsgHdr_t h;
  std::memcpy(&h, spBuf, sizeof h);
  return h.remaining == 0;
}

const Message *PeerProtocol::wholeMessage(const Proposal &p) const { return p.getMsg(); }

bool PeerProtocol::getPhaseInfo(std::unique_ptr<Proposal> &p, const char *name) {
  sCState = State{};
  sPState = State{};
  if (!p) p = std::make_unique<Proposal>();
  sVote = its_Provider->getVote();
  sProtocol = its_Provider->getProtocol();
  sSenderID = its_Provider->getSender(spSender);
  spBuf = its_Provider->getMsg();
  sBufLen = its_Provider->getMsgLen();
  const uint32_t me = its_TOLVA.its_myNodeNum;

  bool segmentOk = true;
  if (spBuf) {
    uint32_t segmentSender = me;
    if (sBufLen >= static_cast<int32_t>(sizeof(MsgHdr_t))) {
      MsgHdr_t h;
      std::memcpy(&h, spBuf, sizeof h);
      segmentSender = h.senderID;
    }
    if (p->isMsg() && segmentSender != me) p->setMsg(nullptr);
    if (!p->getMsg()) p->setMsg(std::make_unique<Message>());
    if (!p->getMsg()->getType()) {
      try {
        p->getMsg()->peerMsg(spBuf, sBufLen);
      } catch (const std::exception &e) {
        its_Host.trace(std::string("TOLVA::") + name + "Callback() segment refused: " + e.what());
        segmentOk = false;
      }
    }
  }

  char buffer[sizeof(State)];
  sCS_Len = its_Provider->getCState(buffer, sizeof buffer);
  readState(buffer, sCS_Len, sCState);
  sCCVN = sCS_Len ? sCState.CVN : 0;
  if (sCS_Len && sCState.InConfig && !its_TOLVA.its_InConfig) {
    its_TOLVA.its_InConfig = true;
    its_Host.postStatus();
  }
  sPS_Len = its_Provider->getPState(buffer, sizeof buffer);
  readState(buffer, sPS_Len, sPState);
  sPCVN = sPS_Len ? sPState.CVN : 0;

  if (sVote == HA_GS_NULL_VOTE) {
    sSync = SyncFlags{};
    sFailedSynch = sRCVDcfgMsg = sSendComplete = sSentError = sRCVDError = sSendReq = false;
    sConfig.reset();
  }
  if (sPS_Len) {
    if (sVote == HA_GS_VOTE_APPROVE) sSendReq = sPState.reserve[0] != 0;
    const int32_t proposedMode = static_cast<int32_t>(sPState.replaceConfigMode);
    if (sSenderID != me && proposedMode != its_Replace.getReplaceConfigState()) {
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
  if (its_TOLVA.its_Joined) return;
  sInCluster = false;
  its_Host.postStatus();
  uint64_t cvn = 0;
  its_UpdCtl.getCVN(cvn, false);
  its_TOLVA.its_OurCVN = cvn;
  auto p = std::make_unique<Proposal>(JOIN_PROTOCOL, N_PHASE);
  proposeProtocol(p);
}

bool PeerProtocol::verifyTOLVAVersion() {
  its_Host.refreshDORVActiveVersion();
  const JoinVersionOutcome out = verifyJoinVersion(its_Migration, gAVNInRegistry.load(), sCS_Len > 0, sCState.activeTOLVA_VN);
  if (out.exitMessage) {
    its_Host.sysLogText(out.exitMessage, out.exitText);
    its_Host.exitNoRestart(255);
    return false;
  }
  gActiveTOLVA_VN = out.avn;
  its_TOLVA.setTOLVAActiveVersion(out.avn);
  if (out.replicateNeeded) gReplicateIsNeeded = true;
  gMixVersions = out.avn != its_Migration.getTOLVAInstallVersionNum();
  return true;
}

void PeerProtocol::testCVN(std::unique_ptr<Proposal> &p) {
  for (CVN_t seen : {sCCVN, sPCVN})
    if (seen != 0 && seen > sHighCVN) sHighCVN = seen;
  SyncInput in;
  in.C = sCCVN;
  in.P = sPCVN;
  in.O = its_TOLVA.its_OurCVN;
  in.H = sHighCVN;
  in.Cin = sCS_Len && sCState.InConfig;
  in.Pin = sPS_Len && sPState.InConfig;
  in.M = its_TOLVA.its_Master;
  in.I = iAmInConfig();
  in.J = its_TOLVA.its_Joined;
  in.firstPhase = sVote == HA_GS_NULL_VOTE;
  in.nChg = its_Provider->getChangeCt();
  in.nMem = its_Provider->getMemberCt();
  const SyncOutcome out = ::testCVN(in, sSync);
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
  p.setMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(kind, 1, its_TOLVA.its_myNodeNum), nullptr, 0));
}

void PeerProtocol::attachConfig(Proposal &p) {
  std::unique_ptr<Message> config = its_UpdCtl.getConfig();
  if (!config) {
    its_Host.trace("TOLVA: no configuration to send");
    its_Host.die(4);
    return;
  }
  p.setMsg(std::move(config));
}

void PeerProtocol::attachMessage(Proposal &p) {
  if (p.isMsg()) {
    its_Host.trace("TOLVA::attachMessage() the vote already carries a message");
    its_Host.die(4);
    return;
  }
  const MSGID kind = attachedMessageKind(sSync, its_TOLVA.its_Master);
  if (kind == SENDCONFIG_MSGID) attachConfig(p);
  else if (kind != NO_MSGID) attachHeaderOnly(p, kind);
}

bool PeerProtocol::processMsg(std::unique_ptr<Proposal> &p) {
  const uint32_t kind = segmentKind();
  const bool fromMe = sSenderID == its_TOLVA.its_myNodeNum;
  const bool master = its_TOLVA.its_Master;
  its_Host.trace(std::string("TOLVA::processMsg() ") + msg_name(kind) + " from " + std::to_string(sSenderID));
  p->setVote(HA_GS_VOTE_CONTINUE);
  switch (kind) {
    case SYNCHCONFIG_MSGID:
      if (!its_TOLVA.its_Joined) {
        if (its_TOLVA.its_OurCVN > sCCVN) {
          sSync.synchConfig = sSync.rcvConfig = true;
          sSync.sendConfig = false;
        }
      } else if (master && sHighCVN != its_TOLVA.its_OurCVN) {
        const std::vector<char> state = bldState(0);
        p->setState(state.data(), static_cast<int32_t>(state.size()));
      }
      p->setMsg(nullptr);
      if (master) {
        attachConfig(*p);
        sSync.sendConfig = true;
      }
      break;
    case REQCONFIG_MSGID:
      p->setMsg(nullptr);
      if (master) {
        attachConfig(*p);
        sSync.sendConfig = true;
      }
      break;
    case SENDCONFIG_MSGID:
    case SENDDELTAS_MSGID:
      sSendComplete = segmentIsLast();
      if (!sRCVDcfgMsg) {
        sRCVDcfgMsg = true;
        if (p->getMsg() && !p->getMsg()->getType()) sSync.sendConfig = false;
      }
      break;
    case UPDERROR_MSGID:
      sRCVDError = true;
      if (Node *sender = nodeOf(sSenderID, true)) sender->setSynchError(true);
      its_Host.trace("CONFIG SYNCH FAILED for NODE= " + std::to_string(sSenderID));
      p->setMsg(nullptr);
      if (fromMe) sSentError = true;
      if (sFailedSynch && !sSentError) attachHeaderOnly(*p, UPDERROR_MSGID);
      break;
    case SENDREQ_MSGID:
      sSendComplete = segmentIsLast();
      sSendReq = true;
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
      p->setMsg(nullptr);
      attachHeaderOnly(*p, INVALID_MSGID);
  }
  return true;
}

void PeerProtocol::JoinCallback(std::unique_ptr<Proposal> p) {
  const bool segmentOk = getPhaseInfo(p, "Join");
  const uint32_t me = its_TOLVA.its_myNodeNum;
  if (!segmentOk) {
    if (sVote == HA_GS_NULL_VOTE || sVote == HA_GS_VOTE_CONTINUE) proposeProtocol(p);
    return;
  }
  if (sVote == HA_GS_NULL_VOTE) {
    sHighCVN = its_TOLVA.its_OurCVN;
    if (gpSelf) gpSelf->setJoining(true);
    {
      std::lock_guard lock(its_Lock);
      if (its_TOLVA.its_Master && its_pSDT && its_Host.testTimer(its_pSDT, true)) {
        its_pSDT->setTime(SETTLE_DOWN_SECONDS);
        sUnlock = true;
      }
    }
    if (!its_TOLVA.its_Joined && !verifyTOLVAVersion()) return;
    testCVN(p);
  } else if (sVote == HA_GS_VOTE_CONTINUE) {
    if (!spBuf && !sRCVDcfgMsg) testCVN(p);
    if (spBuf) processMsg(p);
    if (sRCVDcfgMsg && sSendComplete && !sRCVDError) {
      if (!sSync.rcvConfig) {
        p->setVote(HA_GS_VOTE_APPROVE);
      } else {
        sConfig = p->takeMsg();
        if (its_UpdCtl.applyUpd(sConfig.get(), HA_GS_VOTE_CONTINUE, spError, true) == HA_GS_VOTE_REJECT) {
          sFailedSynch = true;
          attachHeaderOnly(*p, UPDERROR_MSGID);
          p->setVote(HA_GS_VOTE_CONTINUE);
        } else {
          sFailedSynch = false;
          p->setVote(HA_GS_VOTE_APPROVE);
        }
      }
    } else if (sRCVDError && !spBuf) {
      p->setVote(sFailedSynch ? HA_GS_VOTE_REJECT : HA_GS_VOTE_APPROVE);
    }
  } else {
    if (gpSelf) gpSelf->setJoining(false);
    if (sSync.rcvConfig && sConfig) its_UpdCtl.applyUpd(sConfig.get(), sVote, spError, true);
    sConfig.reset();
    p.reset();
    {
      std::lock_guard lock(its_Lock);
      if (sUnlock && its_pSDT) its_Host.unLockTimer(its_pSDT);
      sUnlock = false;
    }
    const bool wasJoined = its_TOLVA.its_Joined;
    if (sVote == HA_GS_VOTE_APPROVE) {
      if (!wasJoined) {
        gJoinRetryCnt = 0;
        its_TOLVA.its_Joined = true;
        its_Host.trace("We have >>>> SUCCESSFULLY <<<< JOINED");
        its_Host.sysLogNumbers(7, {static_cast<int>(me), static_cast<int>(its_Provider->getGrpLdr())});
      }
      its_TOLVA.its_OurCVN = sCCVN;
      its_Host.postStatus();
      if (sCS_Len && sCState.InConfig && !its_TOLVA.its_Master) {
        its_Host.initRccp();
        its_Host.createCmdThread();
      }
      processMembership(wasJoined);
    } else if (!sFailedSynch && !wasJoined) {
      if (gJoinRetryCnt < JOIN_RETRY_LIMIT) {
        its_Host.trace("GS JOIN protocol fail; sending GS_JOIN_RETRY order to worker thread; retry " +
                       std::to_string(gJoinRetryCnt + 1) + " of " + std::to_string(JOIN_RETRY_LIMIT) + ".");
        queueOrder(GS_JOIN_RETRY);
        ++gJoinRetryCnt;
      } else {
        its_Host.trace("GS_JOIN_RETRY_COUNT (" + std::to_string(JOIN_RETRY_LIMIT) + ") exceeded.");
        its_Host.sysLogNumbers(12, {static_cast<int>(JOIN_RETRY_LIMIT)});
        its_Host.exitProcess(1);
      }
    } else if (sFailedSynch) {
      if (wasJoined) disconnect();
      its_Host.trace("CONFIG SYNCH FAILURE ABORTING JOIN");
      its_Host.die(4);
    }
    return;
  }
  proposeProtocol(p);
}

// ---- Message, state and leave protocols -----------------------------------------------------------

void PeerProtocol::MsgCallback(std::unique_ptr<Proposal> p) {
  const bool segmentOk = getPhaseInfo(p, "Msg");
  const uint32_t me = its_TOLVA.its_myNodeNum;
  const bool master = its_TOLVA.its_Master;
  if (!segmentOk) {
    if (sVote == HA_GS_NULL_VOTE || sVote == HA_GS_VOTE_CONTINUE) proposeProtocol(p);
    return;
  }
  const uint32_t kind = segmentKind();
  if (sVote == HA_GS_NULL_VOTE) {
    sSync.rcvConfig = sSenderID != me;
    sSync.sendConfig = sSenderID == me;
    if (kind == MIGRATE_MSGID) {
      const Message *m = wholeMessage(*p);
      uint32_t proposed = gProposedTOLVA_AVN.load();
      if (!master) {
        proposed = 0;
        if (m && m->getLen() >= 8) std::memcpy(&proposed, m->getData() + 4, 4);
      }
      sProposedTOLVA_AVN = proposed;
      p->setMsg(nullptr);
      p->setVote(proposed && its_Migration.isCompatible(proposed) ? HA_GS_VOTE_APPROVE : HA_GS_VOTE_REJECT);
      proposeProtocol(p);
      sSendMigrationReq = true;
      return;
    }
    if (kind == SENDIVN_MSGID) {
      const Message *m = wholeMessage(*p);
      if (sSenderID != me && m && m->getLen() >= static_cast<int32_t>(sizeof(SendIVNData))) {
        SendIVNData d;
        std::memcpy(&d, m->getData(), sizeof d);
        for (ResBase *o : its_TOLVA.snapshot(LISTNODE)) {
          Node *n = static_cast<Node *>(o);
          if (n->getNodeNum() == d.nodeNum) n->set_TOLVA_IVN(d.installedVN);
        }
      }
      p->setMsg(nullptr);
      p->setVote(HA_GS_VOTE_APPROVE);
      proposeProtocol(p);
      sSendIVN = true;
      return;
    }
  }
  if (sVote == HA_GS_VOTE_APPROVE && sSendMigrationReq) {
    gActiveTOLVA_VN = sProposedTOLVA_AVN;
    its_TOLVA.setTOLVAActiveVersion(sProposedTOLVA_AVN);
    if (master) queueOrder(POST_MIGRATION);
    its_Host.postStatus();
    sSendMigrationReq = false;
    return;
  }
  if ((sVote == HA_GS_VOTE_APPROVE || sVote == HA_GS_VOTE_REJECT) && sSendIVN) {
    sSendIVN = false;
    return;
  }
  if (sVote == HA_GS_VOTE_REJECT && sSendMigrationReq) {
    if (master) {
      its_Host.updAutomation(true);
      its_TOLVA.its_InMigration = false;
    }
    sSendMigrationReq = false;
    return;
  }
  if (sVote == HA_GS_VOTE_APPROVE && sSendReq) {
    if (sConfig) {
      const char *body = sConfig->getData();
      const size_t length = static_cast<size_t>(sConfig->getLen());
      if (isValidRequestBody(body, length, its_Host.requestUserFields())) {
        its_Host.applyRequest(body, length, master);
      } else {
        its_Host.trace("TOLVA::MsgCallback() request message refused: its body of " + std::to_string(length) +
                       " bytes is short or inconsistent");
      }
    }
    sConfig.reset();
    sSendReq = false;
    return;
  }
  if (sVote == HA_GS_NULL_VOTE || sVote == HA_GS_VOTE_CONTINUE) {
    if (spBuf && !processMsg(p)) p->setVote(HA_GS_VOTE_REJECT);
    const bool complete = spBuf && sSendComplete && p->getMsg();
    if (complete && sSendReq) {
      sConfig = p->takeMsg();
      sSendReq = false;
      State approve{};
      approve.reserve[0] = STATE_REQUEST_APPROVED;
      p->setState(&approve, sizeof approve);
      p->setVote(HA_GS_VOTE_APPROVE);
    } else if (complete && !sRCVDError && (kind == SENDCONFIG_MSGID || kind == SENDDELTAS_MSGID)) {
      sConfig = p->takeMsg();
      if (its_UpdCtl.applyUpd(sConfig.get(), sVote, spError, false) == HA_GS_VOTE_APPROVE) {
        sFailedSynch = false;
        p->setVote(HA_GS_VOTE_APPROVE);
        if (sSync.sendConfig) {
          uint64_t applied = 0;
          if (its_UpdCtl.getCVN(applied, true)) {
            const std::vector<char> state = bldState(applied);
            p->setState(state.data(), static_cast<int32_t>(state.size()));
          } else {
            disconnect();
          }
        }
      } else {
        sFailedSynch = true;
        attachHeaderOnly(*p, UPDERROR_MSGID);
        p->setVote(HA_GS_VOTE_CONTINUE);
        its_Host.trace("CONFIG SYNCH FAILURE");
      }
    } else if (!spBuf && sVote == HA_GS_VOTE_CONTINUE && sRCVDError) {
      p->setVote(sFailedSynch ? HA_GS_VOTE_REJECT : HA_GS_VOTE_APPROVE);
    }
    proposeProtocol(p);
    return;
  }
  // The end of the protocol.
  if (sVote == HA_GS_VOTE_APPROVE && sPCVN != 0) {
    its_TOLVA.its_OurCVN = sPCVN;
    its_Host.postStatus();
  }
  if (sConfig) its_UpdCtl.applyUpd(sConfig.get(), sVote, spError, sSync.synchConfig);
  sConfig.reset();
  p.reset();
  if (sSync.synchConfig && master && sVote == HA_GS_VOTE_APPROVE) its_Host.die(0);
}

void PeerProtocol::StateCallback(std::unique_ptr<Proposal> p) {
  getPhaseInfo(p, "State");
  p.reset();
  if (!sPS_Len || !sPState.InConfig) return;
  const bool master = its_TOLVA.its_Master;
  if (!master) {
    if (sCS_Len) {
      const uint32_t avn = sCState.activeTOLVA_VN;
      if (!its_Migration.isCompatible(avn)) {
        const std::string ivn = its_Migration.getTOLVAInstallVersionStr();
        its_Host.trace("Our install version (" + ivn + ") is incompatible to this AVN (" + versionText(avn) + ").");
        its_Host.sysLogText(17, "IVN (" + ivn + "), AVN (" + versionText(avn) + ")");
        its_Host.exitNoRestart(255);
        return;
      }
      gActiveTOLVA_VN = avn;
      its_TOLVA.setTOLVAActiveVersion(avn);
      gMixVersions = avn != its_Migration.getTOLVAInstallVersionNum();
    }
    its_Host.initRccp();
    its_Host.createCmdThread();
  }
  its_TOLVA.its_InConfig = true;
  its_Host.postStatus();
  if (master && !gInConfig.exchange(true)) {
    its_TOLVA.its_Started = false;
    its_TOLVA.its_KARVAutomation = false;
    its_Host.startEngine(true);
  }
  if (master) its_UpdCtl.startUpdates();
}

void PeerProtocol::LeaveCallback(std::unique_ptr<Proposal> p) {
  getPhaseInfo(p, "Leave");
  if (sVote == HA_GS_NULL_VOTE) {
    p->setMsg(nullptr);
    p->setVote(HA_GS_VOTE_APPROVE);
    proposeProtocol(p);
    return;
  }
  if (sVote == HA_GS_VOTE_CONTINUE) {
    its_Host.trace("TOLVA::LeaveCallback() unexpected CONTINUE");
    its_Host.die(4);
    return;
  }
  p.reset();
  processMembership(its_TOLVA.its_Joined);
}

// ---- Membership and master ---------------------------------------------------------------------

Node *PeerProtocol::nodeOf(uint32_t nodeNum, bool create) {
  Node *node = its_TOLVA.nodeNum2nodeObj(nodeNum);
  if (!node && create) {
    node = new Node(nodeNum);
    if (its_Provider) its_Provider->Register(node, nodeNum);
  }
  return node;
}

void PeerProtocol::processMembership(bool wasJoined) {
  const uint32_t me = its_TOLVA.its_myNodeNum;
  const bool joinProtocol = sProtocol == JOIN_PROTOCOL;
  // Expelled members have left the group as members that leave it have.
  const bool membersLeft = sProtocol == LEAVE_PROTOCOL || sProtocol == EXPEL_PROTOCOL;
  if (joinProtocol && !wasJoined) {
    std::vector<CBRegister> members;
    its_Provider->getCurrMembers(members);
    for (const CBRegister &m : members) {
      Node *node = m.pObj ? m.pObj : nodeOf(m.id, true);
      if (!m.pObj) its_Provider->RegisterChange(m.id, node);
      node->setProvider(true);
    }
  }
  std::vector<MEMBER_INFO> changing;
  its_Provider->getChgMembers(changing);
  for (const MEMBER_INFO &m : changing) {
    if (!its_Provider->findRegistration(m.id)) continue;
    Node *node = m.pObj ? m.pObj : nodeOf(m.id, true);
    if (!m.pObj) its_Provider->RegisterChange(m.id, node);
    node->setProvider(joinProtocol);
    if (m.id == me) its_TOLVA.its_Joined = joinProtocol;
    if (joinProtocol && m.id != me) {
      its_Host.trace("Node " + std::to_string(m.id) + " joined the peer group");
      its_Host.sysLogNumbers(3, {static_cast<int>(m.id)});
      node->setSynchError(false);
    } else if (!joinProtocol) {
      node->setLeaveCode(m.leave, m.reason);
      its_Host.trace("Node " + std::to_string(m.id) + " left the peer group");
      its_Host.sysLogNumbers(4, {static_cast<int>(m.id)});
    }
  }

  const uint32_t leader = its_Provider->getGrpLdr();
  const bool wasMaster = its_TOLVA.its_Master;
  const bool master = leader == me && its_TOLVA.its_Joined;
  const bool becameMaster = master && !wasMaster;
  if (master) its_TOLVA.its_Master = true;
  else its_TOLVA.its_Master = false;
  if (becameMaster && joinProtocol) its_Host.trace("WE ARE the >>>>> MASTER <<<<<");
  if (membersLeft) {
    if (becameMaster) {
      its_Host.sysLogNumbers(5, {});
    } else if (!master && leader != its_TOLVA.its_MasterNodeNum) {
      its_Host.sysLogNumbers(6, {static_cast<int>(leader)});
      its_TOLVA.its_KARVReady = false;
    }
  }
  its_TOLVA.its_MasterNodeNum = leader;
  if (Node *leaderNode = its_TOLVA.nodeNum2nodeObj(leader)) {
    its_TOLVA.setMasterID(leaderNode->getNodeID());
    if (const char *name = leaderNode->getRsrcName()) {
      its_TOLVA.setMasterName(name);
      sMasterName = name;
    }
  }
  if (!master && its_TOLVA.its_Redirect) its_TOLVA.mustRedirect(false);
  const int32_t members = its_Provider->getMemberCt();
  if (master && !its_Host.inSession() && members > 1) {
    its_TOLVA.its_Master = false;
    auto leave = std::make_unique<Proposal>(LEAVE_PROTOCOL, ONE_PHASE);
    leave->setLeaveCode(1);
    proposeProtocol(leave);
    return;
  }

  bool startConfigNow = false;
  {
    std::lock_guard lock(its_Lock);
    its_TOLVA.its_InConfigQuorum = members >= its_TOLVA.its_QuorumCt;
    its_Host.postStatus();
    if (master) {
      const int32_t total = its_TOLVA.itsTotalNodeCnt;
      const bool inConfiguration = iAmInConfig();
      if (members < its_TOLVA.its_StartupQuorumCt) {
        if (membersLeft && its_pSDT && its_Host.testTimer(its_pSDT, true)) cancelSettleDownTimer();
      } else if (becameMaster) {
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
          if (members == total && its_Host.subscriberCount() == total) {
            cancelSettleDownTimer();
            sInCluster = true;
            startConfigNow = true;
          } else {
            releaseSettleDownHold();
          }
        }
      } else if (!its_TOLVA.its_InCluster) {
        startConfigNow = true;
      }
    }
  }
  if (startConfigNow) queueOrder(START_CONFIG);
}

// ---- Worker orders and timers ----------------------------------------------------------------------

void PeerProtocol::startSettleDownTimer() {
  its_pSDT = new PeerTimer(*this, SETTLE_DOWN_TO, SETTLE_DOWN_SECONDS);
  its_TOLVA.its_InSDT = true;
  its_Host.trace("SETTLE_DOWN_TO (" + std::to_string(SETTLE_DOWN_SECONDS) + " seconds)");
  its_Host.startTimer(its_pSDT);
}

void PeerProtocol::cancelSettleDownTimer() {
  if (!its_pSDT) return;
  its_Host.cancelTimer(its_pSDT);
  delete its_pSDT;
  its_pSDT = nullptr;
  its_TOLVA.its_InSDT = false;
}

void PeerProtocol::releaseSettleDownHold() {
  if (!sUnlock) its_Host.unLockTimer(its_pSDT);
}

bool PeerProtocol::settleDownTimerRuns() {
  std::lock_guard lock(its_Lock);
  return its_pSDT != nullptr;
}

void PeerProtocol::queueOrder(tolva_work_t order) { its_Host.scheduleWork(new PeerOrder(*this, order)); }

void PeerProtocol::startConfig() {
  {
    std::lock_guard lock(its_Lock);
    if (its_TOLVA.its_InCluster) return;
    its_TOLVA.its_InCluster = true;
  }
  its_Host.initRccp();
  its_Host.verifyConfig();
}

void PeerProtocol::doWork(tolva_work_t order) {
  switch (order) {
    case START_CONFIG: startConfig(); break;
    case VERIFY_CONFIG_COMPLETE:
      if (its_TOLVA.its_Master) inConfig();
      break;
    case SYNCHRONIZE_CONFIG: break;
    case GS_JOIN_RETRY:
      its_Host.pause(JOIN_RETRY_PAUSE);
      Join();
      break;
    case POST_MIGRATION: postMigrationComplete(); break;
    case SEND_IVN: sendIVN(); break;
    case START_QUEUED_PROTOCOL: startQueuedProtocol(); break;
    case START_NEW_CONFIG: its_Host.createNewConfig(); break;
  }
}

void PeerProtocol::doTime(PeerTimer *timer) {
  switch (timer->getReason()) {
    case SETTLE_DOWN_TO: {
      {
        std::lock_guard lock(its_Lock);
        if (timer == its_pSDT) its_pSDT = nullptr;
        its_TOLVA.its_InSDT = false;
      }
      delete timer;
      startConfig();
      break;
    }
    case WQT_SDT_TO:
      delete timer;
      if (its_TOLVA.its_Master) {
        its_TOLVA.inVerify = false;
        inConfig();
      }
      break;
    default: delete timer;
  }
}

void PeerProtocol::inConfig() {
  its_Host.createCmdThread();
  if (!its_TOLVA.its_Joined) return;
  if (!its_TOLVA.its_InConfig.exchange(true)) {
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
  const int32_t members = its_Provider ? its_Provider->getMemberCt() : 0;
  const int32_t total = its_TOLVA.itsTotalNodeCnt;
  bool startConfigNow;
  {
    // The counts and the flag change together, as the membership handling reads them.
    std::lock_guard lock(its_Lock);
    switch (its_TOLVA.its_QuorumType.load()) {
      case NORMAL_MODE:
      case QUICK_STARTUP_MODE:
        its_TOLVA.its_QuorumCt = total / 2 + 1;
        its_TOLVA.its_StartupQuorumCt = 1;
        break;
      case QUARN_MODE:
        its_TOLVA.its_QuorumCt = 1;
        its_TOLVA.its_StartupQuorumCt = 1;
        break;
      default: break;
    }
    its_TOLVA.its_InConfigQuorum = members >= its_TOLVA.its_QuorumCt;
    startConfigNow = its_TOLVA.its_Master && iAmInConfig() && !its_TOLVA.its_InCluster;
  }
  if (startConfigNow) queueOrder(START_CONFIG);
}

void PeerProtocol::plusTotalNodeCnt() {
  ++its_TOLVA.itsTotalNodeCnt;
  calculateQuorum();
}

void PeerProtocol::minusTotalNodeCnt() {
  --its_TOLVA.itsTotalNodeCnt;
  calculateQuorum();
}

void PeerProtocol::nodeJoin() {
  if (!its_TOLVA.its_Master) return;
  its_Host.queueEngineWork(PEER_REPORT_STATE);
  const int32_t members = its_Provider ? its_Provider->getMemberCt() : 0;
  const bool hadQuorum = its_TOLVA.its_InConfigQuorum;
  const int32_t subscribers = its_Host.subscriberCount();
  const int32_t total = its_TOLVA.itsTotalNodeCnt;
  bool startConfigNow = false, postMigration = false;
  {
    std::lock_guard lock(its_Lock);
    if (its_TOLVA.its_InCluster) {
      if (members >= its_TOLVA.its_QuorumCt) {
        its_TOLVA.its_InConfigQuorum = true;
        its_Host.postStatus();
      }
    } else if (!its_pSDT) {
      if (members >= its_TOLVA.its_QuorumCt) startSettleDownTimer();
    } else if (its_Host.testTimer(its_pSDT, true)) {
      if (subscribers != total || members != total) {
        its_pSDT->setTime(SETTLE_DOWN_SECONDS);
        releaseSettleDownHold();
      } else {
        cancelSettleDownTimer();
        startConfigNow = true;
      }
    }
    postMigration = !hadQuorum && its_TOLVA.its_Started && its_TOLVA.its_InConfigQuorum;
    if (postMigration) its_TOLVA.its_PriorNodeCt = static_cast<uint32_t>(members);
  }
  if (startConfigNow) queueOrder(START_CONFIG);
  if (postMigration) {
    queueOrder(POST_MIGRATION);
    its_UpdCtl.startUpdates();
  }
}

void PeerProtocol::nodeLeave() {
  if (!its_TOLVA.its_Master) return;
  const int32_t members = its_Provider ? its_Provider->getMemberCt() : 0;
  {
    std::lock_guard lock(its_Lock);
    if (its_Host.subscriberCount() < its_TOLVA.its_QuorumCt) {
      its_TOLVA.its_InConfigQuorum = false;
      its_Host.postStatus();
    }
    // A leave during the settle-down time restarts it: nothing else would start the
    // configuration when the group's own leave has already been handled.
    if (its_pSDT && its_Host.testTimer(its_pSDT, true)) {
      if (members >= its_TOLVA.its_StartupQuorumCt) {
        its_pSDT->setTime(SETTLE_DOWN_SECONDS);
        releaseSettleDownHold();
      } else {
        cancelSettleDownTimer();
      }
    }
  }
  if (its_TOLVA.its_Started) its_Host.queueEngineWork(PEER_SET_QUORUM);
}

void PeerProtocol::updateQuorumState(uint32_t state) {
  its_TOLVA.itsPreOpQuorumState = its_TOLVA.itsOpQuorumState.load();
  its_TOLVA.itsOpQuorumState = state;
  bool known = true;
  switch (state) {
    case PENDING_QUORUM:
      its_TOLVA.its_InQuorum = false;
      its_TOLVA.its_InPendingQuorum = true;
      break;
    case HAS_QUORUM:
      its_TOLVA.its_InQuorum = true;
      its_TOLVA.its_InPendingQuorum = false;
      break;
    case NO_QUORUM:
      its_TOLVA.its_InQuorum = false;
      its_TOLVA.its_InPendingQuorum = false;
      break;
    default: known = false;
  }
  if (known) its_Host.queueEngineWork(PEER_SET_QUORUM);
  its_Host.postStatus();
}

void PeerProtocol::postMigrationComplete() {
  if (gActiveTOLVA_VN.load() != gAVNInRegistry.load()) its_Host.refreshManagedResources();
  its_Host.updAutomation(true);
  its_TOLVA.its_InMigration = false;
  its_Host.replicateAVN();
  its_Host.postStatus();
}

void PeerProtocol::sendIVN() {
  SendIVNData data{its_TOLVA.its_myNodeNum, its_Migration.getTOLVAInstallVersionNum()};
  sendMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(SENDIVN_MSGID, 1, its_TOLVA.its_myNodeNum), &data,
                                    static_cast<int32_t>(sizeof data)));
}

void PeerProtocol::startQueuedProtocol() {
  if (its_Provider) its_Provider->doNextProtocol();
}
