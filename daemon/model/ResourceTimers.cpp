// A resource's action timers stopped and freed.
#include "daemon/model/ModelHost.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/Resource.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"

namespace {

// Stops a timer still listed (testTimer with its lock, so that it cannot fire meanwhile),
// takes it off with its reference, frees it and clears the slot.
bool cancelListed(ResTime *&slot) {
  Worker *worker = gpTimerWorkerThread;
  if (slot == nullptr || worker == nullptr || !worker->testTimer(slot, true)) return false;
  worker->cancelTimer(slot, true);
  delete slot;
  slot = nullptr;
  return true;
}

}  // namespace

bool Resource::cancelMaxTO() { return cancelListed(its_pMaximumTO); }
void Resource::cancelOnlineTO() { cancelListed(its_pOnlineTO); }
void Resource::cancelPendingTO() { cancelListed(its_pPendingTO); }
void Resource::cancelOfflineTO() { cancelListed(its_pOfflineTO); }
void Resource::cancelResetTO() { cancelListed(its_pResetTO); }

void Resource::cancelOnlineTimers() {
  cancelMaxTO();
  cancelOnlineTO();
  cancelPendingTO();
}

uint32_t Resource::onlineTimeout() { return itHasOnlineTimeout ? itsTimeOut : host().actionTimeouts().timeOut; }

void Resource::restartOnlineTO() {
  Worker *worker = gpTimerWorkerThread;
  if (its_pPendingTO != nullptr || !its_OnlineSent || its_pOnlineTO == nullptr || worker == nullptr) return;
  if (!worker->testTimer(its_pOnlineTO, true)) return;
  worker->restartTimer(its_pOnlineTO, static_cast<int>(onlineTimeout()));
}
