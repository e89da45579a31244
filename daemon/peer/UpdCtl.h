#pragma once
// The update controller (gpUpdCtl): serialises the cluster-wide registry updates that only
// the master makes, one at a time. A caller brackets each change with bgnUpdate (answered
// UPD_OWNED_RC: change the registry through the versioned updater) and endUpdate, and ends a
// command update with CMDComplete, or cancelUpd on a failure. Every change reaches every
// member as a SENDDELTAS_MSGID message, applied on vote and committed at the approval
// (applyUpd), so that all registries keep one configuration version.
//
// Ownership: the caller makes and deletes its UpdObj, except that an observation update
// without a callback object that endUpdate answers UPD_SENT_RC belongs to the controller
// from then on and is deleted when its protocol ends. A caller on the worker thread never
// waits in bgnUpdate (the worker may be what the owner of the controller waits for): it is
// answered UPD_INVALID_RC when the controller is busy.
//
// The lock is never held while a message is sent, a state is announced or a waiting caller
// is woken from another thread.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "daemon/peer/Message.h"
#include "daemon/peer/UpdCtlHost.h"
#include "daemon/support/UpdObj.h"
#include "daemon/support/UpdateControl.h"
#include "platform/base/ThreadSafety.h"
#include "platform/gs/GsTypes.h"

namespace dorv_rmf {
class RMTree;
}
namespace dorv_rmf2v {
class RMVerUpd;
}

class UpdCtl final : public UpdateControl {
 public:
  UpdCtl(UpdCtlHost &host, dorv_rmf2v::RMVerUpd *registry, dorv_rmf::RMTree *tree);
  ~UpdCtl();
  UpdCtl(const UpdCtl &) = delete;
  UpdCtl &operator=(const UpdCtl &) = delete;

  upd_rc_t bgnUpdate(UpdObj *upd) override;
  upd_rc_t endUpdate(UpdObj *upd) override;
  // Takes a queued update out, or ends the one that owns the buffer; a null update cancels
  // the current command update.
  upd_rc_t cancelUpd(UpdObj *upd) override;
  upd_rc_t CMDComplete(UpdObj *upd) override;
  bool heldByThisThread() override;
  // Sends held observation changes.
  void startUpdates();
  // End of the protocol of an update this node sent.
  void UpdComplete(dorv_gscl_V1::ha_gs_vote_value_t vote);
  // Applies, commits or aborts a received configuration or update message; answers the
  // vote. A failed apply answers REJECT, so that the update aborts on every member; its
  // text goes to `error`.
  dorv_gscl_V1::ha_gs_vote_value_t applyUpd(const Message *msg, dorv_gscl_V1::ha_gs_vote_value_t vote,
                                            std::string &error, bool saveOld);
  // The whole configuration as a SENDCONFIG_MSGID message of this node, or null.
  std::unique_ptr<Message> getConfig();
  // The applied (or committed) configuration version.
  bool getCVN(uint64_t &cvn, bool applied);

  // Inspection for tests and the status text.
  bool isUpdInvalid();
  int32_t getCtr();
  size_t queued();
  bool inProtocol();
  // The saved copy of the previous configuration is held (not yet written).
  bool holdsOldConfig();

 private:
  using Lock = dorv_base::UniqueMutexLock;
  bool busyFor(const UpdObj &upd) const REQUIRES(its_UpdateLock);
  void nextBgn();
  // The two below need the caller's lock and release it: the analysis does not follow a
  // lock through a parameter, so their bodies are not analysed.
  upd_rc_t sendUpdate(Lock &lock, upd_type_t type, UpdObj *upd) REQUIRES(its_UpdateLock) NO_THREAD_SAFETY_ANALYSIS;
  // Moves on after a protocol (or a local commit) ended: wakes or sends a command that
  // waits for it, sends held observation changes.
  void protocolEnded(Lock &lock) REQUIRES(its_UpdateLock) NO_THREAD_SAFETY_ANALYSIS;
  void scheduleDone(UpdObj *upd, upd_reason_t reason);
  void unmount();
  void saveOldConfigFile();

  UpdCtlHost &its_Host;
  dorv_rmf2v::RMVerUpd *its_Registry;
  dorv_rmf::RMTree *its_Tree;
  // The registry tree is mounted by an apply; only the group-services thread applies.
  bool its_Mounted = false;
  mutable dorv_base::AnnotatedMutex its_UpdateLock;  // guards every field below
  bool its_InBgn GUARDED_BY(its_UpdateLock) = false;
  bool its_InEnd GUARDED_BY(its_UpdateLock) = false;
  bool its_Hold GUARDED_BY(its_UpdateLock) = false;
  bool its_Pending GUARDED_BY(its_UpdateLock) = false;
  bool its_InProtocol GUARDED_BY(its_UpdateLock) = false;
  bool its_UpdInvalid GUARDED_BY(its_UpdateLock) = false;
  bool its_InCmd GUARDED_BY(its_UpdateLock) = false;
  int32_t its_Ctr GUARDED_BY(its_UpdateLock) = 0;
  upd_type_t its_BufType GUARDED_BY(its_UpdateLock) = COMMAND_UPD;
  upd_type_t its_ProtType GUARDED_BY(its_UpdateLock) = COMMAND_UPD;
  std::list<UpdObj *> its_BgnList GUARDED_BY(its_UpdateLock);
  UpdObj *its_pUpd GUARDED_BY(its_UpdateLock) = nullptr;
  UpdObj *its_pUpd2 GUARDED_BY(its_UpdateLock) = nullptr;
  std::unique_ptr<Message> its_pOldConfig GUARDED_BY(its_UpdateLock);
  uint64_t its_OldCVN GUARDED_BY(its_UpdateLock) = 0;
  // The thread that began the current update without a callback object.
  std::thread::id its_Owner GUARDED_BY(its_UpdateLock);
};

extern UpdCtl *gpUpdCtl;
