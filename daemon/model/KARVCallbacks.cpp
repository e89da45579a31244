/*
 * Turns the answer to a request into one processResponse call on the target resource, with a
 * session-lost record standing in when the answer carries none. The constructor's reference on the
 * target is given back by the destructor, which handleCallback itself sets off once the response
 * is processed.
 */
#include "daemon/model/KARVCallbacks.h"

#include "daemon/model/Resource.h"
#include "platform/wqt/WqtErrors.h"

mc_errnum_t failureRecord(uint32_t errnum) {
  mc_errnum_t record{};
  record.mc_errnum = errnum;
  record.mc_error_msg = const_cast<char *>(wqt_error_meaning(errnum));
  return record;
}

template <class Base>
KARVActionCallback<Base>::KARVActionCallback(Action *action, Resource *target, bool locked)
    : its_pAct(action), its_pTarget(target) {
  its_pTarget->upRef(locked, false);
}

template <class Base>
KARVActionCallback<Base>::~KARVActionCallback() {
  its_pTarget->decRef(false);
}

template <class Base>
int KARVActionCallback<Base>::handleCallback(RMACResponseBaseV1 *response) {
  // An answer without a record is the platform's failure to deliver one.
  void *record = response != nullptr ? response->getResponse() : nullptr;
  // Lives on this stack frame, so a pointer to it is good only until handleCallback returns.
  mc_errnum_t lost = failureRecord(MC_ERR_SESSION_LOST);
  its_pTarget->processResponse(record != nullptr ? record : &lost, its_pAct, this);
  delete this;
  return 0;
}

// The member bodies are in this file, so the three kinds must be instantiated here to link
// elsewhere.
template class KARVActionCallback<RMACOnlineCallbackV1>;
template class KARVActionCallback<RMACOfflineCallbackV1>;
template class KARVActionCallback<RMACResetCallbackV1>;
