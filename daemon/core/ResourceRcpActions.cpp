// The resource actions of a control point whose model object takes requests: SubmitRequest
// places a request on the object (checked and replicated by the model), ListRequest lists
// the requests in effect. Both run on the master; another node forwards them to it.
#include <cstdlib>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ControlActionInput.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMResponse.h"
#include "platform/rmf/RMValues.h"

using dorv_rmf2v::RMActionResponse;

namespace {

constexpr int ERROR_NOT_SUPPORTED_VERSION = 0x1000f, MSG_NOT_SUPPORTED_VERSION = 26;  // 3174-026
constexpr uint32_t TOKEN_LENGTH = 16;
// The listing options a client may ask for; without input the structured listing.
constexpr uint32_t LIST_STRUCTURED = 0, LIST_TEXT = 1, LIST_NOTHING = 2;

cu_error_t *unknownAction() {
  return pkgCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_ACTION, "ResourceRcp::invokeAction", __LINE__, __FILE__, nullptr);
}

// The action's output: the bytes as a binary element, then a return code 0 when asked.
zv_structured_data_t *binaryOutput(const void *data, uint32_t length, bool withReturnCode) {
  zv_value_t bytes{};
  bytes.binary = cu_new_binary_1(data, length);
  zv_structured_data_t *output =
      withReturnCode ? dorv_rmf2v::RMMakeSdImm(2, {{ZV_BINARY_PTR, bytes}, dorv_rmf2v::RMImmU32(0)})
                     : dorv_rmf2v::RMMakeSdImm(1, {{ZV_BINARY_PTR, bytes}});
  std::free(bytes.binary);
  return output;
}

}  // namespace

void ResourceRcp::invokeAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) {
  TOLVA *tolva = frameClass()->getTOLVA();
  if (tolva == nullptr) return answerActionError(response, commandRefusal(CMD_TOO_EARLY));
  if (!tolva->isMaster()) {
    response->redirectResponse(tolva->getMasterID());
    return;
  }
  const dorv_rmf::RMClassDef &def = *getRccp()->getClassDef();
  if (actionId < 0 || static_cast<uint32_t>(actionId) >= def.resActionCount)
    return answerActionError(response, unknownAction());
  ResBase *target = requestObject();
  // A control point whose model object is gone (or not yet built) has no requests to serve.
  if (target == nullptr)
    return answerActionError(response, pkgError(MSG_RESOURCE_NOT_EXIST, MSG_RESOURCE_NOT_EXIST, __func__, __LINE__,
                                                __FILE__, nullptr));
  const char *name = def.pResActions[actionId].pName;
  if (!tolva->codeEnabled(CODE_LEVEL_1_2_0_0))
    return answerActionError(response, pkgError(ERROR_NOT_SUPPORTED_VERSION, MSG_NOT_SUPPORTED_VERSION, __func__,
                                                __LINE__, __FILE__, nullptr));
  switch (actionId) {
    case RESOURCE_ACTION_SUBMIT_REQUEST:
      return submitRequest(response, *target, input);
    case RESOURCE_ACTION_LIST_REQUEST:
      return listRequest(response, *target, input, name);
    default:
      return answerActionError(response, unknownAction());
  }
}

void ResourceRcp::submitRequest(RMActionResponse *response, ResBase &target, const zv_structured_data_t *input) {
  void *token = nullptr;
  uint32_t length = 0;
  cu_error_t *error = nullptr;
  std::string offending;
  if (!target.sendRequest(input, token, length, requestsOfGroup(), error, offending)) {
    std::free(token);
    return answerActionError(response, error);
  }
  zv_structured_data_t *output = binaryOutput(token, TOKEN_LENGTH, true);
  std::free(token);
  answerActionOutput(response, output);
}

void ResourceRcp::listRequest(RMActionResponse *response, ResBase &target, const zv_structured_data_t *input,
                              const char *name) {
  uint32_t option = LIST_STRUCTURED;
  if (input != nullptr && input->element_count > 0) {
    const zv_sd_element_t &first = input->elements[0];
    if (first.data_type != ZV_UINT32 || (first.value.u32 != LIST_TEXT && first.value.u32 != LIST_NOTHING))
      return answerActionError(response, actionInputError(name));
    option = first.value.u32;
  }
  void *listing = nullptr;
  uint32_t length = 0;
  target.listRequest(listing, length, static_cast<int>(option), requestsOfGroup());
  if (listing == nullptr || length == 0) {
    std::free(listing);
    response->actionResponse(nullptr);
    response->responseComplete();
    return;
  }
  zv_structured_data_t *output = binaryOutput(listing, length, false);
  std::free(listing);
  answerActionOutput(response, output);
}
