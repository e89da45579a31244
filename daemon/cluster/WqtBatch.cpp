/*
 * Gathers WQT requests in one command group and sends them together. Requests go in through
 * submit, then send passes the group on with a completion callback. That callback shares ownership
 * of the batch, so a batch must itself be held by a shared pointer, as make arranges.
 */
#include "daemon/cluster/internal/WqtBatch.h"

#include <cerrno>

#include "daemon/cluster/internal/CompCB.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACSessionV1.h"

std::shared_ptr<WqtBatch> WqtBatch::make(RMACSessionV1 *session) {
  if (session == nullptr)
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, "WqtBatch::make", __LINE__, __FILE__, nullptr,
               "new RMACCommandGroup", EINVAL);
  return std::make_shared<WqtBatch>(session, ConditionBundle::make());
}

WqtBatch::WqtBatch(RMACSessionV1 *session, ConditionBundlePtr bundle)
    : session_(session),
      bundle_(std::move(bundle)),
      group_(std::make_unique<RMACCommandGroupV1>(session, MC_CMD_GRP_OPTS_NONE)) {}

WqtBatch::~WqtBatch() { group_.reset(); }

bool WqtBatch::submit(std::unique_ptr<RMACRequestV1> request, std::unique_ptr<RMACResponseBaseV1> response) {
  // The session gets raw pointers; ownership moves into the batch only once it accepts, and a
  // refused pair is freed on return.
  const int rc = session_->submitRequest(group_->getIndex(), request.get(), response.get());
  if (rc != 0) {
    traceError("WqtBatch::submit() the session refused the request: 0x%x", rc);
    return false;
  }
  requests_.push_back(std::move(request));
  responses_.push_back(std::move(response));
  return true;
}

bool WqtBatch::send() {
  if (group_->isGroupEmpty()) return false;
  auto *completion = new CompCB(shared_from_this());
  const int rc = session_->sendCommandGroup(group_->getIndex(), completion);
  if (rc != 0) {
    traceError("WqtBatch::send() the session refused the group: 0x%x", rc);
    // A refused group gets no completion, so the callback and its reference to the batch are
    // released here.
    delete completion;
    return false;
  }
  return true;
}
