// The control class's actions: the dispatch that forwards them to the master, and the
// coordination, diagnosis, data-vector and replace-client actions.
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/cluster/PeerClassAction.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ControlActionInput.h"
#include "daemon/core/internal/DiagnosticsRequest.h"
#include "daemon/core/internal/EngineDiagnostics.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Node.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcp.h"

using dorv_rmf2v::RMActionResponse;

namespace {

// configCoordination() sends one of these two texts beside its number: this one with 1, the next
// with 0.
constexpr const char *CAN_BE_OFFLINE = "Node can be made offline";
constexpr const char *CANNOT_BE_OFFLINE =
    "Node cannot be made offline. Halvane Manager reports that there are resources online on this node";
// completeMigration() uses the same number, 0x1000f, for its own failures, so a client tells the
// two conditions apart by the message and not by the number.
constexpr int ERROR_ENGINE_NOT_READY = 0x1000f;

// The caller owns the returned error and normally passes it straight to answerActionError(), which
// releases it. The line recorded in it is that of this helper, not of the action that refused.
cu_error_t *engineNotReady() {
  return pkgError(ERROR_ENGINE_NOT_READY, MSG_ENGINE_NOT_READY, "TOLVAControlRccp", __LINE__, __FILE__, nullptr);
}

// The engine queue runs work: the engine behind it can answer.
bool engineRuns() { return gpKARVQ != nullptr && gpKARVQ->enabled(); }

}  // namespace

// Ends the request with an error and takes the error over: the caller must neither use nor release
// it afterwards. The release comes last because the response still reads the error before that. An
// action answers once, through this function, answerActionOutput() or a redirect, and then
// returns.
void answerActionError(RMActionResponse *response, cu_error_t *error) {
  response->actionErrorResponse(error);
  response->responseComplete();
  cu_rel_error_1(error);
}

// The counterpart for a successful action, with the same ownership rule: the output is freed here
// once it is sent, so callers can pass a structure they have just built and forget it.
void answerActionOutput(RMActionResponse *response, zv_structured_data_t *output) {
  response->actionResponse(output);
  response->responseComplete();
  cu_free_sd_1(output);
}

// Handles a request in three stages: refuse it while there is no central object, send it away when
// this node is not the master, and only then pick the handler by id. The handlers in the switch
// therefore run on the master and may dereference getTOLVA() without testing it.
void TOLVAControlRccp::invokeClassAction(RMActionResponse *response, int32_t actionId,
                                         const zv_structured_data_t *input) {
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr) return answerActionError(response, commandRefusal(CMD_TOO_EARLY));
  if (!tolva->isMaster()) {
    // A begin this daemon hands on for its client goes straight to the master.
    if (actionId == CTRL_QEL_REPLACE_CONFIG && !(getRmcp() != nullptr && askedByDaemonOf(getRmcp()->getNodeId())))
      return replaceClientSide(response, input);
    // Reached by every action but a client's replace request, and by a replace request that this
    // node's own daemon asked for.
    response->redirectResponse(tolva->getMasterID());
    return;
  }
  // The id is checked before it indexes the action table. An id outside the table leaves the name
  // null, which does no harm because the default branch does not use it.
  const char *name =
      actionId >= 0 && actionId < CTRL_ACTION_COUNT ? TOLVAControlClassDef.pClassActions[actionId].pName : nullptr;
  switch (actionId) {
    case CTRL_CONFIG_COORDINATION:
      return configCoordination(response, actionId, input, name);
    case CTRL_QELDIAG:
      return qeldiag(response, actionId, input, name);
    case CTRL_QEL_REPLACE_CONFIG:
      return qelReplaceConfig(response, actionId, input, name);
    case CTRL_QEL_DVS:
      return qelDVS(response, actionId, input, name);
    case CTRL_COMPLETE_MIGRATION:
      return completeMigration(response, actionId, input, name);
    case CTRL_REPLACE_CONFIG_CLIENT:
      return processQelCfgClient(response, actionId, input, name);
    default:
      return answerActionError(
          response, pkgCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_ACTION, __func__, __LINE__, __FILE__, nullptr));
  }
}

// Answers whether nodes can go offline by asking for their deletion through WQTUpd(CHG_DELETE).
// Operation 1 asks about the named node, 0 and 2 about every node in the model, and any other
// number is an input error.
void TOLVAControlRccp::configCoordination(RMActionResponse *response, int32_t, const zv_structured_data_t *input,
                                          const char *name) {
  const char *cluster = nonEmptyText(input, 1);
  if (!hasShape(input, {ZV_UINT32, ZV_CHAR_PTR, ZV_CHAR_PTR}) || cluster == nullptr)
    return answerActionError(response, actionInputError(name));
  const uint32_t operation = input->elements[0].value.u32;
  const char *nodeName = nonEmptyText(input, 2);
  TOLVA &tolva = *getTOLVA();
  // Starts as true, so operation 0 or 2 on an empty node list answers 1. With three nodes of which
  // the second is refused, the third is not asked and the answer is 0.
  bool result = true;
  if (operation == 1) {
    // The cast relies on LISTNODE holding Node objects only. A missing name and an unknown one
    // both end as null and are refused together.
    auto *node = nodeName != nullptr ? static_cast<Node *>(tolva.findRsrcByName(LISTNODE, nodeName)) : nullptr;
    if (node == nullptr) return answerActionError(response, actionInputError(name));
    result = tolva.WQTUpd(CHG_DELETE, node);
  } else if (operation == 0 || operation == 2) {
    if (getRmcp() == nullptr || getRmcp()->getClusterName() != cluster)
      return answerActionError(response, actionInputError(name));
    // Asked node by node until the first that cannot go.
    for (ResBase *node : tolva.snapshot(LISTNODE))
      if (!(result = tolva.WQTUpd(CHG_DELETE, static_cast<Node *>(node)))) break;
  } else {
    return answerActionError(response, actionInputError(name));
  }
  answerActionOutput(response, dorv_rmf2v::RMMakeSdImm(2, {dorv_rmf2v::RMImmU32(result ? 1 : 0),
                                                            dorv_rmf2v::RMImmText(result ? CAN_BE_OFFLINE
                                                                                         : CANNOT_BE_OFFLINE)}));
}

// Passes a diagnosis query to the engine and returns its report as one text. The input is checked
// before the engine, so an empty query is an input error even while the queue is stopped.
void TOLVAControlRccp::qeldiag(RMActionResponse *response, int32_t, const zv_structured_data_t *input,
                               const char *name) {
  const char *query = nonEmptyText(input, 0);
  if (query == nullptr) return answerActionError(response, actionInputError(name));
  if (!engineRuns()) return answerActionError(response, engineNotReady());
  TOLVA &tolva = *getTOLVA();
  const std::string text = query;
  // "Cluster" is answered by name alone. Any other text goes through diagnosisOf(), which is given
  // the way to look up an object in the model and the matching way to let it go again.
  const std::string report =
      text == "Cluster" ? engineDiagnostics().forName(text)
                        : diagnosisOf(
                              text,
                              [&tolva](const zv_resource_handle_t &handle) {
                                return findDiagnosedObject(tolva, handle);
                              },
                              releaseDiagnosedObject);
  answerActionOutput(response, dorv_rmf2v::RMMakeSdImm(1, {dorv_rmf2v::RMImmText(report.c_str())}));
}

void TOLVAControlRccp::qelDVS(RMActionResponse *response, int32_t, const zv_structured_data_t *input,
                              const char *name) {
  // The shape proves only the element's type; the pointer inside can still be null, hence the
  // second test before it is dereferenced.
  if (!hasShape(input, {ZV_BINARY_PTR}) || input->elements[0].value.binary == nullptr)
    return answerActionError(response, actionInputError(name));
  // The data vector goes to the engine bridge; until the queue runs there is none.
  if (!engineRuns()) return answerActionError(response, engineNotReady());
  const zv_binary_t *vector = input->elements[0].value.binary;
  std::string reply;
  const KARV_RC rc = engineDiagnostics().executeWorkitem(vector->data, vector->length, reply);
  // The engine's return code travels in the message next to the name of the failed call, so the
  // client sees which code it was.
  if (rc != RC_OK)
    return answerActionError(response, pkgError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, __func__, __LINE__, __FILE__,
                                                nullptr, "executeWorkitem", static_cast<int>(rc)));
  zv_value_t out{};
  // A temporary copy of the reply. It is freed right after the output is built and before that is
  // sent, so the output must hold its own copy of the bytes.
  out.binary = cu_new_binary_1(reply.data(), static_cast<uint32_t>(reply.size()));
  zv_structured_data_t *output = dorv_rmf2v::RMMakeSdImm(1, {{ZV_BINARY_PTR, out}});
  std::free(out.binary);
  answerActionOutput(response, output);
}

// The master's half of the exchange that beginAsReplaceClient() starts on another node: it records
// which node is the replace client. The usage number in the first element is only traced.
void TOLVAControlRccp::processQelCfgClient(RMActionResponse *response, int32_t, const zv_structured_data_t *input,
                                           const char *name) {
  if (!hasShape(input, {ZV_UINT32, ZV_UINT64})) return answerActionError(response, actionInputError(name));
  const unsigned long long nodeId = input->elements[1].value.u64;
  traceInfo(1, "TOLVAControlRccp::processQelCfgClient() usage %u node 0x%llx", input->elements[0].value.u32, nodeId);
  ReplaceConfig *replace = gpReplaceConfig;
  // A replace client is a node of the cluster, recorded outside a replacement only, and only
  // its own daemon says so (dorvd gives the asker's node and program).
  if (replace == nullptr || replace->isInReplaceConfigMode() || !askedByDaemonOf(nodeId) ||
      getTOLVA()->findNodeByID(&nodeId) == nullptr)
    return answerActionError(response, actionInputError(name));
  // Stays recorded until forgetClient() sets it back to 0, after a begin that failed or when an
  // end or abort finds no replacement running.
  replace->setQelCfgClientId(nodeId);
  // Success is 1 here, while completeMigration() and qelReplaceConfig() answer 0 for it.
  answerActionOutput(response, dorv_rmf2v::RMMakeSdImm(1, {dorv_rmf2v::RMImmU32(1)}));
}

// Runs on a node that is not the master. Outside a replacement, a begin is taken over by
// beginAsReplaceClient(); during one, the client's own end or abort first drops its peer control
// points. Whatever is not such a begin is then redirected to the master.
void TOLVAControlRccp::replaceClientSide(RMActionResponse *response, const zv_structured_data_t *input) {
  ReplaceConfig *replace = gpReplaceConfig;
  if (replace != nullptr && !replace->isInReplaceConfigMode()) {
    // Only a begin makes this node the replace client.
    const bool begin = hasShape(input, {ZV_CHAR_PTR, ZV_UINT32}) && input->elements[1].value.u32 == REPLACE_ACTION_BEGIN;
    // Set before the begin is sent and taken back by beginAsReplaceClient() if that fails. A
    // malformed begin counts as none: the role becomes 0 and the master, after the redirect,
    // refuses the input.
    replace->setReplaceClient(begin ? 1 : 0);
    if (begin) return beginAsReplaceClient(response, input, *replace);
  } else if (replace != nullptr && replace->getReplaceClient() != 0) {
    // The replace client's end or abort: its peer control points go (the committed rows get
    // control points of their own).
    replace->records().rmvPeerRcps();
  }
  response->redirectResponse(getTOLVA()->getMasterID());
}

// Makes two calls to the master, the registration and then the begin, and relays the outcome to
// the client. The caller has already checked the input's shape.
void TOLVAControlRccp::beginAsReplaceClient(RMActionResponse *response, const zv_structured_data_t *input,
                                            ReplaceConfig &replace) {
  // The master learns this node is the replace client before the begin reaches it, so that it
  // makes this node's control points of the new resources.
  cu_error_t *error = qelCfgClient(0, getRmcp()->getNodeId());
  dorv_rmf2v::RMSdPtr output;
  // Skipped when the registration failed. Should the forwarded begin arrive at this daemon's own
  // invokeClassAction(), askedByDaemonOf() recognises it and it is redirected, so this method is
  // not entered again.
  if (error == nullptr) error = forwardReplaceBegin(input->elements[0].value.text, REPLACE_ACTION_BEGIN, output);
  if (error != nullptr) {
    // Without this, a later end or abort arriving here during a replacement would be treated as
    // coming from the replace client and would remove peer control points.
    replace.setReplaceClient(0);
    return answerActionError(response, error);
  }
  // release() gives up ownership because answerActionOutput() frees the structure; keeping it in
  // the pointer would free it twice.
  answerActionOutput(response, output.release());
}
