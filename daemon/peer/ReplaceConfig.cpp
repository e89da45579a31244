/*
 * Carries a replacement from its begin to a commit or an abort. beginReplaceConfig opens an update
 * and makes this daemon the lead, the define and change methods queue rows while it is open, and
 * endReplaceConfig commits it or abortReplaceConfig cancels it. Whichever of these two moves
 * pReplaceUpdObj out under its_Lock owns the update from then on and calls the update controller
 * with the lock released. A member that is not the lead only drops its own state and client mark.
 * An expired timer reaches abortReplaceConfig through doTime.
 */
#include "daemon/peer/ReplaceConfig.h"

#include <string>

#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/peer/PeerHost.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/registry/store/RMVerUpd.h"

ReplaceConfig *gpReplaceConfig = nullptr;

namespace {
constexpr int ERROR_NOT_IN_REPLACE_MODE = 0x1000f;
constexpr int ERROR_REPLACE_MODE = 0x1e;
}  // namespace

// The owner's doTime deletes this timer, so nothing may touch a member after the call.
void ReplTime::doTime() { pCallback.doTime(this); }

ReplaceConfig::ReplaceConfig(PeerHost &host, UpdCtlHost &updHost, UpdCtl &updCtl)
    : its_Host(host), its_UpdHost(updHost), its_UpdCtl(updCtl) {}

ReplaceConfig::~ReplaceConfig() {
  // A timer still on the worker's list refers to this object, so it is cancelled and deleted
  // before the members go.
  dorv_base::MutexLock lock(its_TimerLock);
  cancelRunningTimer();
}

int32_t ReplaceConfig::getReplaceConfigState() { return read(&ReplaceConfig::its_ReplaceConfig); }
void ReplaceConfig::setReplaceConfigState(int32_t state) { write(&ReplaceConfig::its_ReplaceConfig, state); }
bool ReplaceConfig::isInReplaceConfigMode() { return getReplaceConfigState() == REPLACE_ACTIVE; }
void ReplaceConfig::clearReplaceConfigMode() { setReplaceConfigState(REPLACE_NORMAL); }
void ReplaceConfig::setReplaceLead(int32_t lead) { write(&ReplaceConfig::its_ReplaceLead, lead); }
int32_t ReplaceConfig::getReplaceLead() { return read(&ReplaceConfig::its_ReplaceLead); }
void ReplaceConfig::setReplaceClient(int32_t client) { write(&ReplaceConfig::its_ReplaceClient, client); }
int32_t ReplaceConfig::getReplaceClient() { return read(&ReplaceConfig::its_ReplaceClient); }
void ReplaceConfig::setQelCfgClientId(uint64_t id) { write(&ReplaceConfig::its_QelCfgClientId, id); }
uint64_t ReplaceConfig::getQelCfgClient() { return read(&ReplaceConfig::its_QelCfgClientId); }

std::string ReplaceConfig::getClientName(ObjectDirectory &directory) {
  const unsigned long long client = getQelCfgClient();
  // Zero stands for no recorded client, so the directory is not searched for it.
  if (client == 0) return "";
  const Node *node = directory.findNodeByID(&client);
  // A node without a name gives "" too, because a std::string must not be built from a null
  // pointer.
  return node != nullptr && node->getRsrcName() != nullptr ? node->getRsrcName() : "";
}
// Any nonzero value counts as done, so 2 is stored as true. The comparison also gives write() a
// bool, which its template needs to match the field's type.
void ReplaceConfig::setTolvaCtrlDone(int32_t done) { write(&ReplaceConfig::tolvaCtrlDone, done != 0); }
bool ReplaceConfig::getTolvaCtrlDone() { return read(&ReplaceConfig::tolvaCtrlDone); }
void ReplaceConfig::cleanupRepCfgPeer() {
  setReplaceClient(0);
  its_Records.rmvPeerRcps();
}

void ReplaceConfig::holdReplaceUpd(std::unique_ptr<UpdObj> upd) {
  dorv_base::MutexLock lock(its_Lock);
  // Taken from upd before the move empties it. A null upd clears the flag and frees the update
  // held so far.
  replaceUpdBgn = upd != nullptr;
  pReplaceUpdObj = std::move(upd);
}

bool ReplaceConfig::replaceUpdOpen() { return read(&ReplaceConfig::replaceUpdBgn); }

cu_error_t *ReplaceConfig::notInReplaceMode() {
  return pkgError(ERROR_NOT_IN_REPLACE_MODE, MSG_NOT_IN_REPLACE_MODE, "ReplaceConfig::abortReplaceConfig", __LINE__,
                  __FILE__, nullptr);
}

cu_error_t *ReplaceConfig::defineResourceReplace(uint32_t classNumber, const zv_resource_handle_t &handle,
                                                 const rm_attribute_value_t *row, uint32_t count) {
  return queueInReplaceUpd(false, classNumber, handle, row, count);
}

cu_error_t *ReplaceConfig::changeResourceReplace(uint32_t classNumber, const zv_resource_handle_t &handle,
                                                 const rm_attribute_value_t *values, uint32_t count) {
  return queueInReplaceUpd(true, classNumber, handle, values, count);
}

cu_error_t *ReplaceConfig::queueInReplaceUpd(bool change, uint32_t classNumber, const zv_resource_handle_t &handle,
                                             const rm_attribute_value_t *values, uint32_t count) {
  dorv_base::MutexLock lock(its_Lock);
  // Tested under the lock that the end and the abort take to move the update out, so no row is
  // queued after that. The state alone would not do: while endReplaceConfig works it is still
  // REPLACE_ACTIVE, but replaceUpdBgn is already false.
  if (its_ReplaceConfig != REPLACE_ACTIVE || !replaceUpdBgn || gpRMVerUpd == nullptr) return notInReplaceMode();
  if (change) gpRMVerUpd->chgResource(classNumber, &handle, values, count);
  else gpRMVerUpd->addResource(classNumber, &handle, values, count);
  return nullptr;
}

cu_error_t *ReplaceConfig::changeClassReplace(uint32_t classNumber, const rm_attribute_value_t *values,
                                              uint32_t count) {
  dorv_base::MutexLock lock(its_Lock);
  if (its_ReplaceConfig != REPLACE_ACTIVE || !replaceUpdBgn || gpRMVerUpd == nullptr) return notInReplaceMode();
  gpRMVerUpd->chgClass(classNumber, values, count);
  return nullptr;
}

bool ReplaceConfig::dropMembership() {
  // Read before the mark is cleared, since memberLeft needs the old value.
  const bool client = its_ReplaceClient != 0;
  its_ReplaceClient = 0;
  its_ReplaceConfig = REPLACE_NORMAL;
  return client;
}

// Runs after dropMembership and with its_Lock released, so the state is already REPLACE_NORMAL
// when sendState is called.
cu_error_t *ReplaceConfig::memberLeft(bool wasClient) {
  if (wasClient) its_Records.rmvPeerRcps();
  its_Host.setNewCfgInit(false);
  its_UpdHost.sendState(0);
  return notInReplaceMode();
}

void ReplaceConfig::leaveAsLead(bool aborted) {
  {
    dorv_base::MutexLock lock(its_Lock);
    replaceUpdBgn = false;
    // A cancelled or failed update gives REPLACE_ABORTED, a commit REPLACE_NORMAL. The lead mark
    // and the open flag go in both cases, so a further abort finds nothing to end and answers with
    // the error.
    its_ReplaceConfig = aborted ? REPLACE_ABORTED : REPLACE_NORMAL;
    its_ReplaceLead = 0;
    its_QelCfgClientId = 0;
    tolvaCtrlDone = false;
  }
  its_UpdHost.sendState(0);
}

cu_error_t *ReplaceConfig::beginReplaceConfig() {
  if (isInReplaceConfigMode())
    return pkgError(ERROR_REPLACE_MODE, MSG_REPLACE_MODE, "ReplaceConfig::beginReplaceConfig", __LINE__, __FILE__,
                    nullptr);
  auto upd = std::make_unique<UpdObj>(COMMAND_UPD);
  const upd_rc_t rc = its_UpdCtl.bgnUpdate(upd.get());
  // On either code the update is freed on return and no field has changed, so a later begin can
  // try again.
  if (rc == UPD_INVALID_RC || rc == UPD_CANCEL_RC)
    return pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, "ReplaceConfig::beginReplaceConfig",
                    __LINE__, __FILE__, nullptr);
  {
    dorv_base::MutexLock lock(its_Lock);
    // Update, flag, state and lead mark change in one locked step, so a definition finds either no
    // mode or a mode with its update open.
    pReplaceUpdObj = std::move(upd);
    replaceUpdBgn = true;
    its_ReplaceConfig = REPLACE_ACTIVE;
    its_ReplaceLead = 1;
    tolvaCtrlDone = false;
  }
  its_Host.trace("ReplaceConfig::beginReplaceConfig() the replace update is open");
  its_UpdHost.sendState(0);
  return nullptr;
}

cu_error_t *ReplaceConfig::endReplaceConfig(const std::function<cu_error_t *(bool tolvaCtrlDone)> &queueEnd) {
  dorv_base::UniqueMutexLock lock(its_Lock);
  if (its_ReplaceConfig != REPLACE_ACTIVE) return notInReplaceMode();
  // A member that is not the lead just leaves the mode; queueEnd is not called for it.
  if (!its_ReplaceLead) {
    const bool client = dropMembership();
    lock.unlock();
    return memberLeft(client);
  }
  // The update is the end's from here: a define that comes meanwhile finds it gone.
  std::unique_ptr<UpdObj> upd = std::move(pReplaceUpdObj);
  // The state stays REPLACE_ACTIVE until leaveAsLead. With the flag down, definitions are refused
  // meanwhile, and an abort, such as the timer's, returns without touching the update.
  replaceUpdBgn = false;
  // Copied under the lock, because queueEnd runs after its release.
  const bool settingsChanged = tolvaCtrlDone;
  lock.unlock();
  // The setters can put the mode and the lead mark on without holdReplaceUpd having supplied an
  // update. There is nothing to commit then, and the mode ends as aborted.
  if (upd == nullptr) {
    leaveAsLead(true);
    its_Records.rmvReplaceInfo();
    return notInReplaceMode();
  }
  if (cu_error_t *error = queueEnd(settingsChanged)) {
    its_UpdCtl.cancelUpd(upd.get());
    leaveAsLead(true);
    its_Records.rmvReplaceInfo();
    return error;
  }
  const upd_rc_t rc = its_UpdCtl.endUpdate(upd.get());
  // Two tests: endUpdate must not answer invalid, and the update's own code must be successful.
  // The result is kept because upd is freed before it is used below.
  const bool committed = rc != UPD_INVALID_RC && upd->getRC() == UPD_SUCCESSFUL_RC;
  its_UpdCtl.finishCommand(upd.get(), true);
  upd.reset();
  its_Host.trace(std::string("ReplaceConfig::endReplaceConfig() the replace update ") +
                 (committed ? "committed" : "failed"));
  leaveAsLead(!committed);
  if (committed) return nullptr;
  // Nothing of the replacement stays after a failed commit, as after an abort.
  its_Records.rmvReplaceInfo();
  return pkgError(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED, "ReplaceConfig::endReplaceConfig", __LINE__, __FILE__,
                  nullptr);
}

cu_error_t *ReplaceConfig::abortReplaceConfig() {
  dorv_base::UniqueMutexLock lock(its_Lock);
  // The lead cancels its open update also after it adopted another member's end of the
  // mode: nothing else would free the update controller, which the update blocks.
  const bool leadWithUpdate = its_ReplaceLead && replaceUpdBgn;
  // With state 0 adopted from another member, lead 1 and the flag set, the call goes on to cancel;
  // with state 0 and lead 0 it ends here.
  if (its_ReplaceConfig != REPLACE_ACTIVE && !leadWithUpdate) return notInReplaceMode();
  if (!its_ReplaceLead) {
    const bool client = dropMembership();
    lock.unlock();
    return memberLeft(client);
  }
  // This is the case while endReplaceConfig commits on another thread: it has taken the update and
  // will leave the mode itself.
  if (!replaceUpdBgn) return nullptr;
  // Moving the update out and clearing the flag under one lock lets only one of a concurrent end
  // and abort have it.
  std::unique_ptr<UpdObj> upd = std::move(pReplaceUpdObj);
  replaceUpdBgn = false;
  lock.unlock();
  its_UpdCtl.cancelUpd(upd.get());
  upd.reset();
  its_Host.trace("ReplaceConfig::abortReplaceConfig() the replace update is cancelled");
  leaveAsLead(true);
  its_Records.rmvReplaceInfo();
  return nullptr;
}

void ReplaceConfig::cancelRunningTimer() {
  if (!its_replaceCommandTO) return;
  // A timer the worker has already taken off its list is firing: its expiry finds it is
  // no longer the running timer and ends it.
  if (its_Host.testTimer(its_replaceCommandTO, true)) {
    // Taken off the worker's list before the delete, or the list would keep a dangling pointer.
    its_Host.cancelTimer(its_replaceCommandTO);
    delete its_replaceCommandTO;
  }
  // Dropped in both cases. For a timer that is already firing, this is how doTime learns that it
  // no longer counts.
  its_replaceCommandTO = nullptr;
}

void ReplaceConfig::startReplTimer(int reason) {
  dorv_base::MutexLock lock(its_TimerLock);
  cancelRunningTimer();
  its_replaceCommandTO = new ReplTime(static_cast<int>(daemonTimings().replaceConfig.count()), *this);
  its_replaceCommandTO->setReason(reason);
  // Pointer and reason are set before the start, because from here on the timer may expire on the
  // worker.
  its_Host.startTimer(its_replaceCommandTO);
}

void ReplaceConfig::cancelReplTimer() {
  dorv_base::MutexLock lock(its_TimerLock);
  cancelRunningTimer();
}

bool ReplaceConfig::replTimerRuns() {
  dorv_base::MutexLock lock(its_TimerLock);
  return its_replaceCommandTO != nullptr;
}

void ReplaceConfig::doTime(ReplTime *timer) {
  bool running;
  {
    dorv_base::MutexLock lock(its_TimerLock);
    // The pointer decides, not the reason: if timer A was firing when B replaced it, A no longer
    // matches and must not abort the mode that B now watches.
    running = timer == its_replaceCommandTO;
    if (running) its_replaceCommandTO = nullptr;
  }
  // Read before the delete, as both traces below use it.
  const int reason = timer->getReason();
  delete timer;
  if (!running) {
    its_Host.trace("ReplaceConfig::doTime() a replaced timer of reason " + std::to_string(reason) + " ends");
    return;
  }
  its_Host.trace("ReplaceConfig::doTime() replace timer expired, reason " + std::to_string(reason));
  // Called with its_TimerLock released. The worker has no caller to hand an error to, so it is
  // freed here.
  if (cu_error_t *error = abortReplaceConfig()) cu_rel_error_1(error);
}
