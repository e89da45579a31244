/*
 * Carries one class action to a daemon and turns its answer into an output or an error object for
 * the caller. invokePeerClassAction opens a session for a single request, submits it with a
 * PeerActionCB, and then takes the error and the output out of that callback before it is
 * destroyed. The two senders differ in the request they build. The check at the end belongs to the
 * receiving side: it compares the identity behind the current request with a node.
 */
#include "daemon/cluster/PeerClassAction.h"

#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtErrors.h"

namespace {

// A session of this node that dorvd authenticates as this daemon.
constexpr uint32_t PEER_SESSION_OPTIONS = MC_SESSION_OPTS_LOCAL_SCOPE | MC_SESSION_OPTS_IP_AUTHENTICATION;
// The program name of the automation daemon, as dorvd started it on every node.
constexpr const char *OMBRELD_PROGRAM = "VEK.Ombreld";

}  // namespace

// Releases an error that nobody took. takeError nulls the pointer, so an error already handed over
// is not released a second time.
PeerActionCB::~PeerActionCB() { cu_rel_error_1(pItsError); }

cu_error_t *PeerActionCB::takeError() {
  cu_error_t *error = pItsError;
  pItsError = nullptr;
  return error;
}

// A null response or one of another type gives a null answer in the cast and is treated like an
// unanswered action. The return value is 0 on each path; the outcome is in the members.
int PeerActionCB::handleCallback(RMACResponseBaseV1 *response) {
  auto *answer = dynamic_cast<RMACClassActionResponseV1 *>(response);
  const mc_class_action_rsp_t *result = answer != nullptr ? answer->getClassAction() : nullptr;
  if (result != nullptr && result->mc_error.mc_errnum == 0) {
    responseStatus = 1;
    its_Output = dorv_rmf2v::RMCopySd(result->mc_data);
    return 0;
  }
  responseStatus = 0;
  // The first error is kept. Overwriting the pointer would lose the object it owns.
  if (pItsError != nullptr) return 0;
  const dorv_rmf2v::RMResponseError error{
      result != nullptr ? static_cast<int32_t>(result->mc_error.mc_errnum) : static_cast<int32_t>(MC_ERR_SESSION_LOST),
      result != nullptr && result->mc_error.mc_error_msg != nullptr ? result->mc_error.mc_error_msg
                                                                    : "the class action was not answered"};
  pItsError = dorv_rmf2v::RMMapRspToError(error, nullptr, 0, 0);
  return 0;
}

cu_error_t *invokePeerClassAction(RMACInvokeClassActionRequestV1 &request, dorv_rmf2v::RMSdPtr *output) {
  RMACSessionV1 session(RMAC_TRACE_LEVEL_FYI, nullptr, 0, PEER_SESSION_OPTIONS);
  PeerActionCB callback;
  const int rc = session.submitRequest(&request, &callback);
  // Taken before the callback goes out of scope, because its destructor releases what it still
  // holds.
  cu_error_t *error = callback.takeError();
  // Covers a submit that ended without the callback running: the status is still 0 and no error is
  // held, so one is built from rc.
  if (error == nullptr && callback.getResponseStatus() != 1)
    error = pkgError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, __func__, __LINE__, __FILE__, nullptr,
                     "RMACSessionV1::submitRequest", rc);
  traceInfo(1, "invokePeerClassAction() rc %d status %u", rc, callback.getResponseStatus());
  // On an error the caller's output stays as it was.
  if (error == nullptr && output != nullptr) *output = callback.takeOutput();
  return error;
}

cu_error_t *qelCfgClient(uint32_t usage, uint64_t nodeId) {
  // The 2 counts the type and value pairs that follow.
  RMACInvokeClassActionRequestV1 request("VEK.TOLVAControl", "ReplaceConfigClient", 0, 0, 2, ZV_UINT32, usage,
                                         ZV_UINT64, static_cast<long long>(nodeId));
  return invokePeerClassAction(request);
}

cu_error_t *forwardReplaceBegin(const char *userName, uint32_t action, dorv_rmf2v::RMSdPtr &output) {
  RMACInvokeClassActionRequestV1 request("VEK.TOLVAControl", "QelReplaceConfig", 0, 0, 2, ZV_CHAR_PTR,
                                         userName != nullptr ? userName : "", ZV_UINT32, action);
  return invokePeerClassAction(request, &output);
}

bool askedByDaemonOf(uint64_t nodeId) {
  dorv_rmf2v::RMClientIdentity client;
  // Node 0 matches nobody. The identity is compared after client() has reported success.
  return nodeId != 0 && dorv_rmf2v::RMRequestContext::client(client) && client.program == OMBRELD_PROGRAM &&
         client.nodeId == nodeId;
}
