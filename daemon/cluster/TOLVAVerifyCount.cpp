// The start-up's counts and timers on the central object: the event registrations of the
// configuration's verification, the configuration-manager timer, and the nodes whose
// exclusion is complete.
#include "daemon/cluster/ClusterHost.h"
#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResTime.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/Worker.h"

namespace {

// Cancels and deletes a queued timer of the central object (the caller holds its lock);
// a timer that is not queued any more (it fired) is left to its handler.
bool cancelQueued(ResTime *&timer) {
  if (timer == nullptr || gpTimerWorkerThread == nullptr || !gpTimerWorkerThread->testTimer(timer, true))
    return false;
  gpTimerWorkerThread->cancelTimer(timer, false);
  delete timer;
  timer = nullptr;
  return true;
}

}  // namespace

void TOLVA::incVerifyCnt() {
  Zel_Lock lock(itsTOLVALock);
  if (!inVerify) return;
  ++verifyCnt;
  traceInfo(1, "TOLVA::incVerifyCnt() verifyCnt = %u", verifyCnt.load());
}

void TOLVA::decVerifyCnt() {
  bool complete = false;
  {
    Zel_Lock lock(itsTOLVALock);
    if (!inVerify) return;
    if (verifyCnt > 0) --verifyCnt;
    traceInfo(1, "TOLVA::decVerifyCnt() verifyCnt = %u", verifyCnt.load());
    if (verifyCnt == 0 && cancelQueued(its_pWQTSDT)) {
      inVerify = false;
      complete = true;
    }
  }
  if (complete) clusterHost().verifyConfigComplete(*this);
}

void TOLVA::stopCFGSDT() {
  Zel_Lock lock(itsTOLVALock);
  if (cancelQueued(its_pCFGSDT)) traceInfo(1, "TOLVA::stopCFGSDT() every node of the domain is known");
}

std::vector<uint32_t> TOLVA::getExclusionComplete() {
  std::vector<uint32_t> out{0, 0};
  for (ResBase *object : snapshot(LISTNODE)) {
    auto *node = static_cast<Node *>(object);
    if (!node->getExclusionComplete()) continue;
    out.push_back(node->getNodeNum());
    out.push_back(0);
    ++out[0];
  }
  return out;
}
