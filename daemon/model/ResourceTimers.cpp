// A resource's action timers stopped and freed.
#include "daemon/model/ModelHost.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/Resource.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"

namespace {

// Stops a timer still listed (testTimer with its lock, so that it cannot fire meanwhile),
// takes it off with its reference, frees it and clears the slot. A timer no longer listed
// is firing or about to: the slot is cleared and the block left to doTime, which frees it
// and gives its reference back once it sees that its slot no longer names it.
bool cancelListed(ResTime *&slot) {
  Worker *worker = gpTimerWorkerThread;
  if (slot == nullptr || worker == nullptr) return false;
  if (!worker->testTimer(slot, true)) {
    slot = nullptr;
    return false;
  }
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

void Resource::startActionTimer(ResTime *&slot, uint32_t seconds, int reason) {
  Worker *worker = gpTimerWorkerThread;
  if (worker == nullptr) return;
  cancelListed(slot);
  slot = new ResTime(static_cast<int>(seconds), this);
  slot->reason = reason;
  worker->startTimer(slot, true);
}

uint32_t Resource::onlineTimeout() { return itHasOnlineTimeout ? itsTimeOut : host().actionTimeouts().timeOut; }

void Resource::restartOnlineTO() {
  Worker *worker = gpTimerWorkerThread;
  if (its_pPendingTO != nullptr || !its_OnlineSent || its_pOnlineTO == nullptr || worker == nullptr) return;
  if (!worker->testTimer(its_pOnlineTO, true)) return;
  worker->restartTimer(its_pOnlineTO, static_cast<int>(onlineTimeout()));
}
