#pragma once
// The update controller as the updates it serialises see it: the begin and the end of one
// cluster-wide registry update, and the completion or cancellation of a command's. The
// controller of daemon/peer implements it.
#include "daemon/support/UpdObj.h"

class UpdateControl {
 public:
  virtual upd_rc_t bgnUpdate(UpdObj *upd) = 0;
  virtual upd_rc_t endUpdate(UpdObj *upd) = 0;
  virtual upd_rc_t CMDComplete(UpdObj *upd) = 0;
  virtual upd_rc_t cancelUpd(UpdObj *upd) = 0;
  // Closes a command update: after endUpdate with CMDComplete, which also a failed commit
  // needs to free the controller for the next update; before it with cancelUpd.
  void finishCommand(UpdObj *upd, bool ended) {
    if (ended) CMDComplete(upd);
    else cancelUpd(upd);
  }
  // Whether the calling thread began the current update itself (a caller that waits in
  // bgnUpdate; updates carried out through a callback object are not counted).
  virtual bool heldByThisThread() = 0;

 protected:
  ~UpdateControl() = default;
};
