#include "daemon/cluster/VerificationCount.h"

#include "daemon/cluster/ClusterHost.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/Worker.h"

namespace {

// Cancels and deletes a queued timer (the caller holds the lock); a timer that is not
// queued any more (it fired) is left to its handler.
bool cancelQueued(TimeBlock *&timer) {
  if (timer == nullptr || gpTimerWorkerThread == nullptr || !gpTimerWorkerThread->testTimer(timer, true))
    return false;
  gpTimerWorkerThread->cancelTimer(timer, false);
  delete timer;
  timer = nullptr;
  return true;
}

}  // namespace

VerificationCount::VerificationCount(ClusterHost &host) : its_Host(host) {}

void VerificationCount::incVerifyCnt() {
  Zel_Lock lock(its_Lock);
  if (!its_InVerify) return;
  ++its_Count;
  traceInfo(1, "TOLVA::incVerifyCnt() verifyCnt = %u", its_Count.load());
}

void VerificationCount::decVerifyCnt() {
  bool complete = false;
  {
    Zel_Lock lock(its_Lock);
    if (!its_InVerify) return;
    if (its_Count > 0) --its_Count;
    traceInfo(1, "TOLVA::decVerifyCnt() verifyCnt = %u", its_Count.load());
    if (its_Count == 0 && cancelQueued(its_pWQTSDT)) {
      its_InVerify = false;
      complete = true;
    }
  }
  if (complete) its_Host.verifyConfigComplete();
}

void VerificationCount::setTimeOutTimer(TimeBlock *timer) {
  Zel_Lock lock(its_Lock);
  its_pWQTSDT = timer;
}

TimeBlock *VerificationCount::timeOutTimer() {
  Zel_Lock lock(its_Lock);
  return its_pWQTSDT;
}
