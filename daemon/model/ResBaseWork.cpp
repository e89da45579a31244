// What the engine work handlers of every kind share.
#include "daemon/model/EngineQueue.h"
#include "daemon/model/ResBase.h"

namespace {

// The change bit of a request list handed to the engine.
constexpr int32_t REQUESTS_MODIFIED = 0x40;

}  // namespace

KARV_RC ResBase::karvCall(karv_calls_t call, workparm_t parm) {
  EngineQueue *queue = engineQueue();
  if (queue == nullptr) return RC_NOGO;
  KarvArgs args;
  args.a = karvPtr(this);
  args.b = parm;
  return queue->invokeKARV(call, false, args);
}

void ResBase::reportModified() {
  if (!isTouched()) return;
  const int32_t bits = takeModified();
  if (bits != 0) karvCall(MODIFY_ATTRIBUTES, karvInt(bits));
}

void ResBase::reportRequests(workparm_t requests) {
  if (!isTouched()) return;
  karvCall(MODIFY_REQUEST, requests);
  std::lock_guard<std::mutex> guard(its_Lock);
  its_Modified &= ~REQUESTS_MODIFIED;
}

void ResBase::endWork() {
  bool doomed;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    // Only the tree's work is counted when it is queued; other kinds' counts stay at 0.
    if (its_WorkCt > 0) --its_WorkCt;
    doomed = its_DeleteMe;
  }
  if (doomed) deleteMe(false);
}
