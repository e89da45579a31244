// The engine work of resource groups and equivalencies on the engine queue thread.
#include "daemon/model/EngineQueue.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResWork.h"

void RG::doKARVWork(ResWork *work, bool) {
  switch (work->getReason()) {
    case MODIFY_ATTRIBUTES: reportModified(); break;
    case MODIFY_REQUEST: reportRequests(work->parm); break;
    default: break;
  }
  endWork();
}

void Equivalency::doKARVWork(ResWork *work, bool) {
  switch (work->getReason()) {
    case RESET_TREE:
      // Removed members are reported as a copy that holds a reference on each; the engine
      // takes the copy.
      if (isTouched()) {
        EngineQueue *queue = engineQueue();
        if (ResList *removed = queue != nullptr ? getPtr(EQV_RMVDMBRS, false, false) : nullptr) {
          KarvArgs args;
          args.a = karvPtr(this);
          args.b = karvPtr(removed);
          queue->invokeKARV(EQV_MBRSRMVD, false, args);
        }
        takeModified();
      }
      break;
    case MODIFY_ATTRIBUTES: reportModified(); break;
    default: break;
  }
  endWork();
}
