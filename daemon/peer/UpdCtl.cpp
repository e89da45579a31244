/*
 * Lets one registry change at a time through, using flags and a turn counter kept under
 * its_UpdateLock. bgnUpdate takes the turn or queues the update, endUpdate closes the change, and
 * sendUpdate commits it locally or sends it to the group. Messages of the group arrive in
 * applyUpd; for one this node sent, UpdComplete answers the update that waits, and protocolEnded
 * then sends what was held back while the protocol ran. As a turn ends, nextBgn reserves the
 * following one for a queued update, so a path that frees the controller without reaching nextBgn
 * would leave the queue standing.
 */
#include "daemon/peer/UpdCtl.h"

#include <algorithm>

#include "daemon/peer/OldConfigSaver.h"
#include "daemon/peer/UpdWork.h"
#include "platform/registry/store/RMTree.h"
#include "platform/registry/store/RMVerUpd.h"

using namespace dorv_gscl_V1;

// UpdObj::doUpd finds the controller through this pointer and skips endUpdate while it is null.
UpdCtl *gpUpdCtl = nullptr;

UpdCtl::UpdCtl(UpdCtlHost &host, dorv_rmf2v::RMVerUpd *registry, dorv_rmf::RMTree *tree)
    : its_Host(host), its_Registry(registry), its_Tree(tree) {}

UpdCtl::~UpdCtl() {
  // An observation update without a callback object has no other owner once its message is sent,
  // so one whose protocol never ended is freed here. Commands and updates with an object stay with
  // their callers.
  if (its_ProtType == WQT_UPD && its_pUpd2 && !its_pUpd2->getObj()) delete its_pUpd2;
}

namespace {

// While changes wait to be sent (`pending`), queued commands let observed changes go first.
bool mayGoNext(const UpdObj *waiting, bool pending) { return !(pending && waiting->getType() == COMMAND_UPD); }

}  // namespace

bool UpdCtl::busyFor(const UpdObj &upd) const {
  // nextBgn gives the chosen update a new counter and sets its_Hold. With its_Ctr at 5, only the
  // update that carries 5 counts as reserved; others queue until it has begun.
  const bool reserved = its_Hold && upd.getCtr() == its_Ctr;
  // An update that nextBgn would begin before this one is still queued (its predecessor
  // has ended and nextBgn is on its way): a newcomer waits its turn behind it.
  const bool pending = its_Pending;
  const bool queuedAhead =
      !reserved && std::any_of(its_BgnList.begin(), its_BgnList.end(),
                               [pending](const UpdObj *waiting) { return mayGoNext(waiting, pending); });
  // A command also waits while its_Pending is set, so observed changes still held back leave the
  // buffer before the command adds its own.
  return (its_Pending && upd.getType() == COMMAND_UPD) || its_InBgn || its_InEnd || its_InCmd ||
         (its_Hold && !reserved) || queuedAhead;
}

upd_rc_t UpdCtl::bgnUpdate(UpdObj *upd) {
  if (!upd) return UPD_INVALID_RC;
  upd->setController(this);
  const bool command = upd->getType() == COMMAND_UPD;
  Lock lock(its_UpdateLock);
  if (!its_Host.isMaster()) return UPD_INVALID_RC;
  if (command && (its_UpdInvalid || !its_Host.updAllowed(false))) return UPD_INVALID_RC;
  bool reserved = its_Hold && upd->getCtr() == its_Ctr;
  if (busyFor(*upd)) {
    if (!upd->getObj() && its_Host.onWorkerThread()) {
      its_Host.trace("UpdCtl::bgnUpdate() the worker would wait for itself; update refused");
      return UPD_INVALID_RC;
    }
    its_BgnList.push_back(upd);
    // An update with a callback object does not block here: nextBgn begins it later and schedules
    // BGN_DONE for it.
    if (upd->getObj()) return UPD_QUEUED_RC;
    upd->wait(lock.waitable());
    if (upd->getRC() == UPD_CANCEL_RC) return UPD_CANCEL_RC;
    // The lock was free during the wait, so the reservation and the permission are read again. A
    // refusal must give up its_Hold before nextBgn, which returns at once while it is set.
    reserved = its_Hold && upd->getCtr() == its_Ctr;
    if (command && (its_UpdInvalid || !its_Host.updAllowed(false))) {
      if (reserved) its_Hold = false;
      lock.unlock();
      nextBgn();
      return UPD_INVALID_RC;
    }
  }
  if (its_UpdInvalid) {
    if (reserved) its_Hold = false;
    lock.unlock();
    if (reserved) nextBgn();
    return UPD_INVALID_RC;
  }
  // A reserved update keeps the number nextBgn gave it. One that finds the controller idle at
  // counter 4 takes 5 here, which endUpdate, cancelUpd and CMDComplete later compare.
  if (!reserved) upd->setCtr(++its_Ctr);
  // The three flags end at different points: its_InBgn at endUpdate, its_Pending when the changes
  // leave the buffer, its_InCmd at CMDComplete for a command but already in endUpdate for an
  // observation.
  its_Pending = its_InBgn = its_InCmd = true;
  its_BufType = upd->getType();
  its_Hold = false;
  // A default thread id matches no running thread, so heldByThisThread answers false for updates
  // with a callback object.
  its_Owner = upd->getObj() ? std::thread::id() : std::this_thread::get_id();
  return UPD_OWNED_RC;
}

void UpdCtl::nextBgn() {
  Lock lock(its_UpdateLock);
  if (its_InBgn || its_InEnd || its_InCmd || its_Hold) return;
  const bool pending = its_Pending;
  // First come, first served, except that held changes make commands step back: with a command
  // queued ahead of an observation and its_Pending set, the observation is taken and the command
  // keeps its place.
  auto it = std::find_if(its_BgnList.begin(), its_BgnList.end(),
                         [pending](const UpdObj *u) { return mayGoNext(u, pending); });
  if (it == its_BgnList.end()) return;
  UpdObj *upd = *it;
  its_BgnList.erase(it);
  its_Hold = true;
  upd->setCtr(++its_Ctr);
  if (!upd->getObj()) {
    upd->wake();
    return;
  }
  // bgnUpdate takes the lock itself. its_Hold and the new counter keep the turn for this update in
  // the gap, and BGN_DONE is scheduled even for a refusal, so a callback has to look at the return
  // code.
  lock.unlock();
  upd->setRC(bgnUpdate(upd));
  scheduleDone(upd, BGN_DONE);
}

void UpdCtl::scheduleDone(UpdObj *upd, upd_reason_t reason) { its_Host.schedule(new UpdWork(reason, upd)); }

upd_rc_t UpdCtl::endUpdate(UpdObj *upd) {
  if (!upd) return UPD_INVALID_RC;
  Lock lock(its_UpdateLock);
  // Refuses an update that does not own the open buffer, for instance one ended twice or cancelled
  // in the meantime.
  if (!its_InBgn || upd->getCtr() != its_Ctr || upd->getType() != its_BufType) return UPD_INCORRECT_RC;
  // Once set, its_UpdInvalid stays set: nothing in this class clears it.
  if (!its_UpdInvalid && its_Host.replicationError()) its_UpdInvalid = true;
  its_InBgn = false;
  its_InEnd = true;
  const bool command = upd->getType() == COMMAND_UPD;
  if (its_UpdInvalid || (command && !its_Host.updAllowed(false))) {
    if (its_Registry) its_Registry->clearUpdates();
    its_InCmd = its_InEnd = its_Pending = false;
    its_pUpd = nullptr;
    lock.unlock();
    nextBgn();
    return UPD_INVALID_RC;
  }
  // One protocol runs at a time. The command parks in its_pUpd with its_InEnd still set, which
  // keeps others out; protocolEnded sends it if it has an object, or wakes its thread to send it
  // from here.
  if (command && its_InProtocol) {
    its_pUpd = upd;
    if (upd->getObj()) return UPD_QUEUED_RC;
    upd->wait(lock.waitable());
    if (upd->getRC() == UPD_CANCEL_RC) {
      // cancelUpd has already cleared the changes and called nextBgn, so only the flags are left
      // to settle.
      its_InEnd = its_InCmd = false;
      return UPD_CANCEL_RC;
    }
    its_pUpd = nullptr;
  }
  if (!command) {
    // An observation needs no CMDComplete. When it cannot be sent yet, its_Pending stays true:
    // further observations may add to the same buffer, and protocolEnded or startUpdates sends
    // them together.
    its_InCmd = its_InEnd = false;
    its_pUpd = nullptr;
    if (its_InProtocol || !its_Host.updAllowed(true)) {
      lock.unlock();
      nextBgn();
      return UPD_PENDING_RC;
    }
    its_InEnd = true;
  }
  return sendUpdate(lock, upd->getType(), upd);
}

upd_rc_t UpdCtl::sendUpdate(Lock &lock, upd_type_t type, UpdObj *upd) {
  its_pUpd2 = nullptr;
  const bool command = type == COMMAND_UPD;
  // Checked again because the command may have waited for an earlier protocol since endUpdate
  // tested it.
  if (its_UpdInvalid || (command && !its_Host.updAllowed(false))) {
    if (its_Registry) its_Registry->clearUpdates();
    its_InCmd = its_InEnd = its_Pending = false;
    lock.unlock();
    nextBgn();
    return UPD_INVALID_RC;
  }
  if (!command && !its_Host.updAllowed(true)) {
    its_InEnd = false;
    lock.unlock();
    nextBgn();
    return UPD_PENDING_RC;
  }
  // its_InEnd remains set while the lock is free, so no other update can begin and add changes
  // between reading and clearing the collection.
  lock.unlock();
  // The changes leave the collection with the buffer, so that changes collected while its
  // protocol runs stay for a later send.
  std::string buffer;
  if (its_Registry) {
    buffer = its_Registry->getUpdates();
    its_Registry->clearUpdates();
  }
  lock.lock();
  its_InEnd = its_Pending = false;
  its_InProtocol = true;
  its_pUpd2 = upd;
  // its_BufType changes as soon as another update begins, so the type of the update in the
  // protocol is kept separately for UpdComplete.
  its_ProtType = its_BufType;
  upd_rc_t rc;
  // A change that altered nothing needs no protocol and is answered at once.
  if (buffer.empty()) {
    its_InProtocol = false;
    its_pUpd2 = nullptr;
    if (upd) upd->setRC(UPD_SUCCESSFUL_RC);
    rc = UPD_SUCCESSFUL_RC;
  } else if (its_Host.holdJoinsIfAlone()) {
    // With no other member to vote, the buffer is applied and committed here, and only the new
    // version is announced. A failure aborts the changes and announces nothing.
    lock.unlock();
    rc = UPD_SUCCESSFUL_RC;
    uint64_t cvn = 0;
    try {
      its_Tree->mountTree();
      its_Registry->applyUpdates(buffer);
      cvn = its_Registry->commitUpdates();
    } catch (const std::exception &e) {
      its_Host.trace(std::string("UpdCtl::sendUpdate() local update failed: ") + e.what());
      its_Registry->abortUpdates();
      rc = UPD_FAILED_RC;
    }
    its_Tree->unmountTree();
    if (rc == UPD_SUCCESSFUL_RC) its_Host.sendState(cvn);
    its_Host.allowJoin();
    lock.lock();
    its_pUpd2 = nullptr;
    if (upd) upd->setRC(rc);
    // Updates that began during the local commit go on as after any protocol.
    protocolEnded(lock);
    nextBgn();
    return rc;
  } else {
    auto message = std::make_unique<Message>(std::make_unique<MsgHdr>(SENDDELTAS_MSGID, 1, its_Host.myNodeNum()),
                                             buffer.data(), static_cast<int32_t>(buffer.size()));
    // Worked out before the send, since UpdComplete may delete an observation update before
    // sendMsg returns; from then on `upd` is touched only if a command's thread waits on it.
    const bool waits = command && upd && !upd->getObj();
    lock.unlock();
    its_Host.sendMsg(std::move(message));
    lock.lock();
    if (waits) {
      // The protocol may have ended before the lock was regained; the flag behind UpdObj::wait
      // keeps that wake from being lost.
      upd->wait(lock.waitable());
      rc = upd->getRC();
    } else {
      rc = command ? UPD_QUEUED_RC : UPD_SENT_RC;
    }
  }
  lock.unlock();
  nextBgn();
  return rc;
}

void UpdCtl::UpdComplete(ha_gs_vote_value_t vote) {
  Lock lock(its_UpdateLock);
  // Taking the pointer out under the lock answers each update once. It is null for changes sent by
  // startUpdates or protocolEnded, which have no update to report to.
  if (UpdObj *upd = std::exchange(its_pUpd2, nullptr)) {
    upd->setRC(vote == HA_GS_VOTE_APPROVE ? UPD_SUCCESSFUL_RC : UPD_FAILED_RC);
    if (upd->getObj()) scheduleDone(upd, END_DONE);
    else if (its_ProtType == WQT_UPD) delete upd;
    else upd->wake();
  }
  protocolEnded(lock);
}

void UpdCtl::protocolEnded(Lock &lock) {
  its_InProtocol = false;
  if (its_Pending && its_BufType == COMMAND_UPD && its_InEnd && its_pUpd) {
    UpdObj *waiting = its_pUpd;
    if (!waiting->getObj()) {
      // its_pUpd is left set here; the woken thread clears it in endUpdate and then sends.
      waiting->wake();
      lock.unlock();
      return;
    }
    its_pUpd = nullptr;
    const upd_rc_t rc = sendUpdate(lock, COMMAND_UPD, waiting);
    // UPD_QUEUED_RC means the message is on its way and UpdComplete will report. Every other code
    // is final, so the callback is scheduled now.
    if (rc != UPD_QUEUED_RC) {
      waiting->setRC(rc);
      scheduleDone(waiting, END_DONE);
    }
    return;
  }
  if (its_Pending && its_BufType == WQT_UPD && !its_InBgn && !its_InEnd) {
    // Claims the buffer before sendUpdate frees the lock, so that no new update begins in it.
    its_InEnd = true;
    sendUpdate(lock, WQT_UPD, nullptr);
    return;
  }
  lock.unlock();
}

void UpdCtl::startUpdates() {
  Lock lock(its_UpdateLock);
  if (its_Pending && its_BufType == WQT_UPD && !its_InBgn && !its_InEnd && !its_InProtocol) {
    its_InEnd = true;
    sendUpdate(lock, WQT_UPD, nullptr);
  }
}

upd_rc_t UpdCtl::cancelUpd(UpdObj *upd) {
  Lock lock(its_UpdateLock);
  bool found = false;
  // A null `upd` empties the queue of commands only when no update is open and the last buffer was
  // a command's; queued observations stay.
  if (upd || !its_InBgn) {
    for (auto it = its_BgnList.begin(); it != its_BgnList.end();) {
      UpdObj *q = *it;
      if (q == upd || (!upd && its_BufType == COMMAND_UPD && q->getType() == COMMAND_UPD)) {
        it = its_BgnList.erase(it);
        // The code is set before the wake, because the woken thread reads it to tell a cancel from
        // its turn.
        q->setRC(UPD_CANCEL_RC);
        if (q->getObj()) scheduleDone(q, END_DONE);
        else q->wake();
        if (q == upd) found = true;
      } else {
        ++it;
      }
    }
  }
  if ((its_InBgn || its_InEnd) && !found &&
      ((upd && upd->getCtr() == its_Ctr) || (!upd && its_BufType == COMMAND_UPD))) {
    if (its_Registry) its_Registry->clearUpdates();
    // Clearing its_InBgn makes a later endUpdate of the cancelled owner answer UPD_INCORRECT_RC.
    its_Pending = its_InBgn = false;
    if (its_InEnd) {
      its_InEnd = false;
      if (UpdObj *waiting = std::exchange(its_pUpd, nullptr)) {
        waiting->setRC(UPD_CANCEL_RC);
        if (waiting->getObj()) scheduleDone(waiting, END_DONE);
        else waiting->wake();
      }
    } else if (upd && upd->getObj()) {
      scheduleDone(upd, END_DONE);
    }
    if (upd) found = true;
  }
  // A command whose update already ended (its commit failed) is cancelled too: the
  // controller would otherwise wait for its completion for ever.
  const bool endedCommand = upd && !found && its_InCmd && upd->getCtr() == its_Ctr && upd->getType() == COMMAND_UPD;
  if (!upd || found || endedCommand) its_InCmd = false;
  lock.unlock();
  nextBgn();
  return upd && !found && !endedCommand ? UPD_INVALID_RC : UPD_CANCEL_RC;
}

bool UpdCtl::heldByThisThread() {
  Lock lock(its_UpdateLock);
  return its_Owner == std::this_thread::get_id() && (its_InBgn || its_InEnd || its_InCmd);
}

upd_rc_t UpdCtl::CMDComplete(UpdObj *upd) {
  Lock lock(its_UpdateLock);
  // The counter check stops a late completion from ending a command that began afterwards.
  if (!its_InCmd || !upd || upd->getCtr() != its_Ctr) return UPD_INVALID_RC;
  its_InCmd = false;
  lock.unlock();
  nextBgn();
  return UPD_SUCCESSFUL_RC;
}

void UpdCtl::unmount() {
  // its_Mounted pairs one unmount with one mount, however many vote phases applied in between.
  if (its_Mounted && its_Tree) its_Tree->unmountTree();
  its_Mounted = false;
}

ha_gs_vote_value_t UpdCtl::applyUpd(const Message *msg, ha_gs_vote_value_t vote, std::string &error, bool saveOld) {
  if (!msg || !msg->getHdr() || !its_Registry) return vote;
  const bool mine = msg->getHdr()->getSenderID() == its_Host.myNodeNum();
  // A null or CONTINUE vote asks this node to apply and vote; APPROVE and REJECT are outcomes that
  // commit or abort what was applied.
  const bool votePhase = vote == HA_GS_NULL_VOTE || vote == HA_GS_VOTE_CONTINUE;
  if (isUpdInvalid()) {
    cancelUpd(nullptr);
    if (votePhase) return HA_GS_VOTE_REJECT;
    if (mine) UpdComplete(HA_GS_VOTE_REJECT);
    return HA_GS_VOTE_REJECT;
  }
  if (votePhase) {
    if (saveOld) {
      // The copy and its version are taken before the message is applied, so they describe the
      // configuration about to be replaced.
      std::unique_ptr<Message> old = getConfig();
      Lock lock(its_UpdateLock);
      its_OldCVN = its_Registry->getCommittedVersion();
      its_pOldConfig = std::move(old);
    }
    error.clear();
    try {
      if (its_Tree && !its_Mounted) {
        its_Tree->mountTree();
        its_Mounted = true;
      }
      its_Registry->applyUpdates(std::string_view(msg->getData() ? msg->getData() : "", static_cast<size_t>(msg->getLen())));
    } catch (const std::exception &e) {
      error = e.what();
      its_Host.trace(std::string("UpdCtl::applyUpd() apply failed, voting REJECT: ") + e.what());
      // Only the tree is released here; abortUpdates follows when the REJECT outcome comes in.
      unmount();
      return HA_GS_VOTE_REJECT;
    }
    return HA_GS_VOTE_APPROVE;
  }
  if (vote == HA_GS_VOTE_APPROVE) {
    bool committed = true;
    try {
      its_Registry->commitUpdates();
    } catch (const std::exception &e) {
      committed = false;
      error = e.what();
      its_Host.trace(std::string("UpdCtl::applyUpd() commit failed: ") + e.what());
      Lock lock(its_UpdateLock);
      // After a failed commit this node's registry may differ from the group's, so later updates
      // are refused.
      its_UpdInvalid = true;
    }
    unmount();
    // A replacement ends here without UpdComplete or the saved copy; a failed commit shows in
    // `error`, not in the answer.
    if (msg->getHdr()->getMsgID() == REPLACECONFIG_MSGID) return HA_GS_VOTE_APPROVE;
    if (!mine) {
      if (saveOld && committed) saveOldConfigFile();
    } else {
      UpdComplete(committed ? HA_GS_VOTE_APPROVE : HA_GS_VOTE_REJECT);
    }
    return committed ? HA_GS_VOTE_APPROVE : HA_GS_VOTE_REJECT;
  }
  if (vote == HA_GS_VOTE_REJECT) {
    its_Registry->abortUpdates();
    unmount();
    if (!mine) {
      Lock lock(its_UpdateLock);
      its_pOldConfig.reset();
    } else {
      // Runs before UpdComplete, so a command parked in its_pUpd is answered UPD_CANCEL_RC instead
      // of being sent by protocolEnded.
      cancelUpd(nullptr);
      UpdComplete(HA_GS_VOTE_REJECT);
    }
  }
  return vote;
}

void UpdCtl::saveOldConfigFile() {
  Lock lock(its_UpdateLock);
  if (!its_pOldConfig) return;
  // Copied so that the file is written without the lock. The message itself is dropped only after
  // a successful save.
  const std::string data(its_pOldConfig->getData() ? its_pOldConfig->getData() : "",
                         static_cast<size_t>(its_pOldConfig->getLen()));
  const uint64_t cvn = its_OldCVN;
  lock.unlock();
  const OldConfigSave result = saveOldConfig(its_Host.oldConfigPath(), its_Host.clusterName(), cvn, data);
  if (!result.saved) {
    its_Host.trace("UpdCtl::applyUpd() previous configuration not saved: " + result.error);
    return;
  }
  its_Host.trace("UpdCtl::applyUpd() previous configuration saved in " + result.file);
  lock.lock();
  its_pOldConfig.reset();
}

std::unique_ptr<Message> UpdCtl::getConfig() {
  if (!its_Registry) return nullptr;
  std::string whole;
  try {
    whole = its_Registry->bldChanges();
  } catch (const std::exception &e) {
    its_Host.trace(std::string("UpdCtl::getConfig() ") + e.what());
    return nullptr;
  }
  if (whole.empty()) return nullptr;
  return std::make_unique<Message>(std::make_unique<MsgHdr>(SENDCONFIG_MSGID, 1, its_Host.myNodeNum()), whole.data(),
                                   static_cast<int32_t>(whole.size()));
}

bool UpdCtl::getCVN(uint64_t &cvn, bool applied) {
  if (!its_Registry) {
    cvn = 0;
    return true;
  }
  cvn = applied ? its_Registry->getAppliedVersion() : its_Registry->getCommittedVersion();
  return true;
}

bool UpdCtl::isUpdInvalid() {
  dorv_base::MutexLock lock(its_UpdateLock);
  return its_UpdInvalid;
}

int32_t UpdCtl::getCtr() {
  dorv_base::MutexLock lock(its_UpdateLock);
  return its_Ctr;
}

size_t UpdCtl::queued() {
  dorv_base::MutexLock lock(its_UpdateLock);
  return its_BgnList.size();
}

bool UpdCtl::inProtocol() {
  dorv_base::MutexLock lock(its_UpdateLock);
  return its_InProtocol;
}

bool UpdCtl::holdsOldConfig() {
  dorv_base::MutexLock lock(its_UpdateLock);
  return its_pOldConfig != nullptr;
}
