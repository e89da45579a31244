// The enumerations of the frame during a replacement, answered from its records.
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/ReplaceSelectName.h"
#include "platform/rmf/RMRequestContext.h"

bool ResourceClassRccp::enumeratedByReplacement(dorv_rmf2v::RMEnumResourcesResponse *response,
                                                const char *selectString) {
  ReplaceConfig *replace = gpReplaceConfig;
  TOLVA *tolva = getTOLVA();
  dorv_rmf2v::RMClientIdentity client;
  if (replace == nullptr || tolva == nullptr || !dorv_rmf2v::RMRequestContext::client(client) ||
      !replace->isInReplaceConfigMode())
    return false;
  if (!tolva->isMaster()) {
    if (replace->getReplaceClient() == 0) return false;
    response->redirectResponse(tolva->getMasterID());
    return true;
  }
  if (selectString == nullptr) {
    for (const ReplaceInfo &record : replace->records().enumReplaceInfoMap(its_MapEntity))
      response->enumResourcesResponse(&record.rh);
  } else {
    selectInReplacement(response, selectString);
    return true;
  }
  response->responseComplete();
  return true;
}

void ResourceClassRccp::selectInReplacement(dorv_rmf2v::RMEnumResourcesResponse *response, const char *selectString) {
  if (std::optional<std::string> name = replaceSelectName(selectString)) {
    ReplaceInfo record;
    if (gpReplaceConfig->records().findReplaceInfoMap(its_MapEntity, *name, &record))
      response->enumResourcesResponse(&record.rh);
  }
  response->responseComplete();
}

void ResourceClassRccp::enumerateResources(dorv_rmf2v::RMEnumResourcesResponse *response) {
  if (!enumeratedByReplacement(response, nullptr)) RMRccp::enumerateResources(response);
}

void ResourceClassRccp::enumerateSelectResources(dorv_rmf2v::RMEnumResourcesResponse *response,
                                                 const char *selectString) {
  if (!enumeratedByReplacement(response, selectString != nullptr ? selectString : ""))
    RMRccp::enumerateSelectResources(response, selectString);
}
