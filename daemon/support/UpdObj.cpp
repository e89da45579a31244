/*
 * Parks an update's caller on the controller's lock until wake.
 */
#include "daemon/support/UpdObj.h"

#include "daemon/support/UpdateControl.h"

void UpdObj::doUpd(upd_reason_t reason) {
  if (reason == BGN_DONE && its_Controller) its_Controller->endUpdate(this);
}

void UpdObj::wait(std::unique_lock<std::mutex> &controllerLock) {
  its_CV.wait(controllerLock, [this] { return its_Woken; });
  // Cleared for the next wait; a wake that came first ends the wait at once.
  its_Woken = false;
}

void UpdObj::wake() {
  its_Woken = true;
  its_CV.notify_all();
}
