// A resource control point's reads during a replacement: from the replacement's record of
// its own handle, which holds the definition the replacement queued, so that clients and the
// WQT reporter see a new resource before its row exists.
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/peer/ReplaceConfig.h"
#include "platform/registry/store/RMClassDef.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"

using dorv_rmf2v::RMAttrList;

void ResourceRcp::getAttributeValues(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                     uint32_t count) {
  ReplaceConfig *replace = gpReplaceConfig;
  if (replace == nullptr || !replace->isInReplaceConfigMode()) return RMRcp::getAttributeValues(response, ids, count);
  dorv_rmf2v::RMClientIdentity client;
  const bool asked = dorv_rmf2v::RMRequestContext::client(client);
  TOLVA *tolva = frameClass()->getTOLVA();
  if (asked && tolva != nullptr && !tolva->isMaster() && replace->getReplaceClient() != 0) {
    response->redirectResponse(tolva->getMasterID());
    return;
  }
  ReplaceInfo record;
  if (!replace->records().findReplaceInfoMap(frameClass()->getMapEntity(), getName(), &record) ||
      !cu_rsrcs_are_same_1(&record.rh, getResourceHandle()) || (!asked && hasRow()))
    return RMRcp::getAttributeValues(response, ids, count);
  const dorv_rmf::RMClassDef &def = *getRccp()->getClassDef();
  const RMAttrList defined = frameClass()->withDefaults(record.row.data(), record.row.count());
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || static_cast<uint32_t>(id) >= def.persResAttrCount) {
      response->attributeValueErrorResponse(id, dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE).get());
      continue;
    }
    // An attribute neither defined nor defaulted answers as a row without it: no value.
    rm_attribute_value_t none{};
    none.attribute_id = id;
    none.data_type = def.pPersResAttrs[id].dataType;
    const rm_attribute_value_t *value = defined.find(id);
    response->attributeValueResponse(value != nullptr ? value : &none, 1);
  }
  response->responseComplete();
}

bool ResourceRcp::hasRow() {
  rm_attribute_value_t stored{};
  if (!getRccp()->getAttributeValue(getResourceHandle(), 0, stored)) return false;
  cu_free_attribute_values_1(&stored, 1);
  return true;
}
