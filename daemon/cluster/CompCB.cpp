/*
 * A completion callback that reports its response to the command group, if it has one, and deletes
 * itself then or when the session ends. It must therefore be created with new.
 */
#include "daemon/cluster/internal/CompCB.h"

#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACCommandGroupV1.h"

// `keep` is held until the callback deletes itself.
CompCB::CompCB(std::shared_ptr<void> keep) : keep_(std::move(keep)) {}

CompCB::~CompCB() {
  traceInfo(2, "CompCB::~CompCB() [1348] %p group %p", static_cast<void *>(this),
            static_cast<void *>(getCommandGroup()));
}

int CompCB::handleCallback(RMACResponseBaseV1 *) {
  if (RMACCommandGroupV1 *group = getCommandGroup()) group->processResponse();
  traceInfo(2, "CompCB::handleCallback() [1347] %p", static_cast<void *>(this));
  delete this;
  return 0;
}

void CompCB::sessionEnded() {
  traceInfo(2, "CompCB::sessionEnded() %p", static_cast<void *>(this));
  delete this;
}
