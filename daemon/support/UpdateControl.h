#pragma once
// The update controller as the updates it serialises see it: the begin and the end of one
// cluster-wide registry update. The controller of daemon/peer implements it.
#include "daemon/support/UpdObj.h"

class UpdateControl {
 public:
  virtual upd_rc_t bgnUpdate(UpdObj *upd) = 0;
  virtual upd_rc_t endUpdate(UpdObj *upd) = 0;

 protected:
  ~UpdateControl() = default;
};
