/*
 * Default callback bodies: the base ignores its response and returns 0, while completion processes
 * its group, if set.
 */
#include "platform/wqt/RMACCallbacks.h"

#include "platform/wqt/RMACCommandGroupV1.h"

RMACCallbackBaseV1::~RMACCallbackBaseV1() = default;

int RMACCallbackBaseV1::handleCallback(RMACResponseBaseV1 *) { return 0; }

int RMACCompletionCallbackV1::handleCallback(RMACResponseBaseV1 *) {
  if (group_) group_->processResponse();
  return 0;
}
