// A client's selection of managed resources during a replacement, answered from the
// replacement's records: by the real resource's handle text, else by the group.
#include "daemon/core/internal/ManagedResourceRccp.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/ReplaceSelectName.h"
#include "platform/registry/store/RMClassDef.h"

void ManagedResourceRccp::selectInReplacement(dorv_rmf2v::RMEnumResourcesResponse *response,
                                              const char *selectString) {
  ReplaceRecords &records = gpReplaceConfig->records();
  const dorv_rmf::RMClassDef &def = *getClassDef();
  const std::string_view select = selectString != nullptr ? selectString : "";
  const zv_resource_handle_t none{};
  const std::vector<std::string> handles =
      replaceSelectValues(select, def.pPersResAttrs[MR_MANAGEDRESOURCE].pName, true);
  for (const std::string &name : handles) {
    ReplaceInfo record;
    response->enumResourcesResponse(records.findReplaceInfoMap(MRMAP, name, &record) ? &record.rh : &none);
  }
  if (handles.empty()) {
    // One entry per record: its handle when it is of that group, else none. A selection
    // that compares neither attribute asks for nothing.
    const std::vector<std::string> groups = replaceSelectValues(select, def.pPersResAttrs[MR_MEMBEROF].pName, false);
    for (const std::string &group : groups)
      for (const ReplaceInfo &record : records.enumReplaceInfoMap(MRMAP)) {
        const rm_attribute_value_t *memberOf = record.row.find(MR_MEMBEROF);
        const bool inGroup = memberOf != nullptr && memberOf->data_type == ZV_CHAR_PTR &&
                             memberOf->value.text != nullptr && group == memberOf->value.text;
        response->enumResourcesResponse(inGroup ? &record.rh : &none);
      }
  }
  response->responseComplete();
}
