#pragma once
// The replace-configuration state of this daemon (gpReplaceConfig): normal, replacing the
// whole configuration, or after an abort. It travels to the other daemons in the group's
// state value; a daemon adopts another member's state when it differs. Also the lead and
// client marks and the client's node id of a replacement, the replace update that the lead
// holds open while definitions are queued in it, and the replace timer: a time without a
// definition (DaemonTimings::replaceConfig, 90 seconds) aborts the replacement, and the
// update is cancelled, so that the registry keeps the configuration it had.
//
// Locks: its_Lock guards the state fields and the open update; its_TimerLock the running
// timer. Neither is held while the other is taken, nor while the state is published or the
// update is cancelled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "daemon/peer/ReplaceRecords.h"
#include "daemon/support/TimeBlock.h"
#include "platform/base/CuError.h"
#include "platform/base/Values.h"
#include "platform/base/ThreadSafety.h"

class ObjectDirectory;
class PeerHost;
class ReplaceConfig;
class UpdCtl;
class UpdCtlHost;
class UpdObj;

enum replace_state_t : int32_t { REPLACE_NORMAL = 0, REPLACE_ACTIVE = 1, REPLACE_ABORTED = 2 };

// Why the replace timer was started: by the begin, or again after an accepted definition.
enum repl_timer_reason_t : int { REPL_TIMER_BEGIN = 1, REPL_TIMER_DEFINITION = 2 };

// The replace timer; its owner, the replace-configuration object, deletes it when it fired
// or was cancelled.
class ReplTime : public TimeBlock {
 public:
  ReplTime(int seconds, ReplaceConfig &owner) : TimeBlock(seconds), pCallback(owner) {}
  void doTime() override;
  int getReason() override { return itsReason; }
  void setReason(int reason) { itsReason = reason; }

 private:
  int itsReason = 0;
  ReplaceConfig &pCallback;
};

class ReplaceConfig {
 public:
  // `host` for the new-configuration flag, the worker's timers and the trace, `updHost` to
  // publish the state, `updCtl` to cancel the replace update.
  ReplaceConfig(PeerHost &host, UpdCtlHost &updHost, UpdCtl &updCtl);
  ~ReplaceConfig();
  ReplaceConfig(const ReplaceConfig &) = delete;
  ReplaceConfig &operator=(const ReplaceConfig &) = delete;

  int32_t getReplaceConfigState();
  void setReplaceConfigState(int32_t state);
  bool isInReplaceConfigMode();
  void clearReplaceConfigMode();
  void setReplaceLead(int32_t lead);
  int32_t getReplaceLead();
  void setReplaceClient(int32_t client);
  int32_t getReplaceClient();
  void setQelCfgClientId(uint64_t id);
  uint64_t getQelCfgClient();
  // The name of the replace client's node (the node of the recorded client id), for a
  // session to it; "" when no client id is recorded or no node has it.
  std::string getClientName(ObjectDirectory &directory);
  void setTolvaCtrlDone(int32_t done);
  bool getTolvaCtrlDone();
  // Forgets the replace client mark, and the peer control points made for it.
  void cleanupRepCfgPeer();
  // The definitions of the replacement and the replace client's peer control points.
  ReplaceRecords &records() { return its_Records; }

  // The begin hands over the replace update it opened on the lead; owned from then on.
  void holdReplaceUpd(std::unique_ptr<UpdObj> upd);
  bool replaceUpdOpen();

  // Queues a definition's row in the open replace update, under the lock that the abort
  // takes, so that the timer cannot free the update meanwhile: 3174-304 (owned by the
  // caller) when the mode has ended or its update is gone.
  cu_error_t *defineResourceReplace(uint32_t classNumber, const zv_resource_handle_t &handle,
                                    const rm_attribute_value_t *row, uint32_t count);
  // Queues a change of a row in the open replace update, likewise.
  cu_error_t *changeResourceReplace(uint32_t classNumber, const zv_resource_handle_t &handle,
                                    const rm_attribute_value_t *values, uint32_t count);

  // Queues a change of a class row (the control class's settings) in the open replace
  // update, under the same lock: 3174-304 (owned by the caller) when the mode has ended or
  // its update is gone.
  cu_error_t *changeClassReplace(uint32_t classNumber, const rm_attribute_value_t *values, uint32_t count);

  // The begin on the master: opens the replace update, enters the mode as its lead and
  // publishes the state; null, or the error (owned by the caller): 3174-013 when the update
  // could not begin, 3174-313 when a replacement is on already (its update would hold the
  // begin until it ended).
  cu_error_t *beginReplaceConfig();
  // The end on the lead: `queueEnd` (told whether the control class's settings were changed
  // in the mode) queues the rest of the change in the replace update, the deletion of the
  // old configuration's rows included, which is then committed on every node. The mode is
  // left and the state published in every case; null on a commit, else the error (owned by
  // the caller): queueEnd's (the update cancelled), 3174-008 for a failed commit, and after
  // either the records are freed as at an abort. 3174-304 outside the mode, and on a member
  // that is in the mode but not its lead, which leaves the mode there.
  cu_error_t *endReplaceConfig(const std::function<cu_error_t *(bool tolvaCtrlDone)> &queueEnd);

  // Ends the replace mode without change. On the lead that holds the open update (in the
  // mode, or after adopting another member's end of it) cancels the update, leaves the
  // state aborted and answers null. Outside the mode, and on a member that is in the mode
  // but not its lead (which leaves the mode there), answers 3174-304 (owned by the caller).
  cu_error_t *abortReplaceConfig();

  // Starts the replace timer (a running one is cancelled first), cancels it, and its expiry
  // on the worker, which aborts the mode when it is still the running timer.
  void startReplTimer(int reason);
  void cancelReplTimer();
  void doTime(ReplTime *timer);
  bool replTimerRuns();

 private:
  // One field under its_Lock.
  template <class T>
  T read(T ReplaceConfig::*field) EXCLUDES(its_Lock) {
    dorv_base::MutexLock lock(its_Lock);
    return this->*field;
  }
  template <class T>
  void write(T ReplaceConfig::*field, T value) EXCLUDES(its_Lock) {
    dorv_base::MutexLock lock(its_Lock);
    this->*field = value;
  }
  cu_error_t *notInReplaceMode();
  // A member that is in the mode but not its lead leaves it: the state and the client mark
  // under the lock (`wasClient` tells whether it had one), then its peer control points go
  // and the state is published; 3174-304.
  bool dropMembership() REQUIRES(its_Lock);
  cu_error_t *memberLeft(bool wasClient) EXCLUDES(its_Lock);
  // The lead ends the mode after its update was cancelled (`aborted`) or committed.
  void leaveAsLead(bool aborted) EXCLUDES(its_Lock);
  // A new row (or a change of one) queued in the open replace update under its_Lock.
  cu_error_t *queueInReplaceUpd(bool change, uint32_t classNumber, const zv_resource_handle_t &handle,
                                const rm_attribute_value_t *values, uint32_t count) EXCLUDES(its_Lock);
  void cancelRunningTimer() REQUIRES(its_TimerLock);

  PeerHost &its_Host;
  UpdCtlHost &its_UpdHost;
  UpdCtl &its_UpdCtl;

  dorv_base::AnnotatedMutex its_Lock;
  int32_t its_ReplaceConfig GUARDED_BY(its_Lock) = REPLACE_NORMAL;
  int32_t its_ReplaceLead GUARDED_BY(its_Lock) = 0;
  int32_t its_ReplaceClient GUARDED_BY(its_Lock) = 0;
  uint64_t its_QelCfgClientId GUARDED_BY(its_Lock) = 0;
  bool replaceUpdBgn GUARDED_BY(its_Lock) = false;
  std::unique_ptr<UpdObj> pReplaceUpdObj GUARDED_BY(its_Lock);
  bool tolvaCtrlDone GUARDED_BY(its_Lock) = false;

  ReplaceRecords its_Records;

  dorv_base::AnnotatedMutex its_TimerLock;
  ReplTime *its_replaceCommandTO GUARDED_BY(its_TimerLock) = nullptr;
};

extern ReplaceConfig *gpReplaceConfig;
