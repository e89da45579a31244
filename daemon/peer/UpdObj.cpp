/*
 * Default callback and blocking wait of an update: a begun update without its own doUpd is simply
 * ended.
 */
#include "daemon/peer/UpdObj.h"

#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/UpdWork.h"

void UpdObj::doUpd(upd_reason_t reason) {
  if (reason == BGN_DONE && gpUpdCtl) gpUpdCtl->endUpdate(this);
}

void UpdObj::wait(std::unique_lock<std::mutex> &controllerLock) {
  // The flag, changed under the controller's lock, preserves an early wake; resetting it allows
  // another wait.
  its_CV.wait(controllerLock, [this] { return its_Woken; });
  its_Woken = false;
}

void UpdObj::wake() {
  its_Woken = true;
  its_CV.notify_all();
}

void UpdWork::doWork() {
  if (pCallback) pCallback->doUpd(reason);
  delete this;
}
