/*
 * Passes the session's calls to a shared SessionCore, which does the locking, sending and
 * dispatching. Group calls go straight through to it. Blocking calls wait in blockingAnswer and
 * then deliver the result on the calling thread, refusals included. The constructor starts the
 * core and the destructor shuts it down.
 */
#include "platform/wqt/RMACSessionV1.h"

#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/internal/SessionCore.h"

using dorv_wqt::SessionCore;
using dorv_wqt::WqtAnswer;

RMACSessionV1::RMACSessionV1(rmac_trace_level_t, const char *host, uint32_t, uint32_t options)
    : RMACSessionV1(dorv_wqt::makeWqtTransport(host ? host : "", options)) {}

RMACSessionV1::RMACSessionV1(std::unique_ptr<dorv_wqt::WqtTransport> transport)
    : core_(std::make_shared<SessionCore>(std::move(transport))) {
  core_->start();
}

// Shutdown is called explicitly because a thread still inside the core holds its own reference, so
// dropping core_ need not destroy the core.
RMACSessionV1::~RMACSessionV1() { core_->shutdown(); }

bool RMACSessionV1::onDispatchThread() { return core_->onDispatchThread(); }

int RMACSessionV1::submitRequest(uint32_t groupIndex, RMACRequestV1 *request,
                                 RMACResponseBaseV1 *response) {
  return core_->add(groupIndex, request, response, nullptr);
}

int RMACSessionV1::submitRequest(uint32_t groupIndex, RMACRequestV1 *request,
                                 RMACCallbackBaseV1 *callback) {
  return core_->add(groupIndex, request, nullptr, callback);
}

int RMACSessionV1::sendCommandGroup(uint32_t groupIndex, RMACCompletionCallbackV1 *completion) {
  return core_->send(groupIndex, completion);
}

namespace {

// The answer of a blocking request, or the failure that stands for it.
int blockingAnswer(SessionCore &core, RMACRequestV1 *request, WqtAnswer &answer) {
  int rc = 0;
  const auto kind = request->wire().kind;
  const bool registration = kind == dorv_wqt::WqtRequestKind::RegisterHandle ||
                            kind == dorv_wqt::WqtRequestKind::RegisterSelect;
  // The thread check comes first: on the dispatch thread, a registration without an event callback
  // yields MC_ERR_DISPATCH_THREAD, not MC_ERR_BAD_ARGUMENT.
  if (core.onDispatchThread()) {
    rc = MC_ERR_DISPATCH_THREAD;
  } else if (registration && !request->eventCallback()) {
    rc = MC_ERR_BAD_ARGUMENT;
  } else {
    return core.exchange(request->wire(), request->eventCallback(), answer);
  }
  // A refusal becomes an answer too, so the response or callback sees the same error number that
  // is returned.
  answer = WqtAnswer::failure(static_cast<uint32_t>(rc), wqt_error_meaning(static_cast<uint32_t>(rc)));
  return rc;
}

}  // namespace

int RMACSessionV1::submitRequest(RMACRequestV1 *request, RMACResponseBaseV1 *response) {
  // With nothing to deliver to, a null argument is reported by the return value alone.
  if (!request || !response) return MC_ERR_BAD_ARGUMENT;
  WqtAnswer answer;
  const int rc = blockingAnswer(*core_, request, answer);
  response->setAnswer(std::move(answer));
  response->processResponse();
  return rc;
}

int RMACSessionV1::submitRequest(RMACRequestV1 *request, RMACCallbackBaseV1 *callback) {
  if (!request || !callback) return MC_ERR_BAD_ARGUMENT;
  WqtAnswer answer;
  const int rc = blockingAnswer(*core_, request, answer);
  // This response is destroyed when the method returns, so the callback must not keep the pointer
  // or its records.
  auto response = request->makeResponse();
  response->setAnswer(std::move(answer));
  callback->handleCallback(response.get());
  return rc;
}

int RMACSessionV1::dispatchAndStay() { return core_->dispatchAndStay(); }

void RMACSessionV1::startDispatchThread() { core_->startDispatchThread(); }
