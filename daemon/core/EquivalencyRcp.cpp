// An equivalency's control point: its dynamic attributes, the members read from the model
// equivalency whenever they are reported, and the automation details the engine sets.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "daemon/core/internal/EquivalencyRccp.h"
#include "platform/rmf/RMValues.h"

EquivalencyRcp::EquivalencyRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name,
                               uint32_t variety)
    : ResourceRcp(handle, rccp, name, variety) {
  zv_value_t value{};
  value.u32 = 0;
  setDynAttrValue(EQU_DYN_CONFIGCHANGED, value);
  storeAutoDetails(EQU_DYN_AUTODETAILS, nullptr, 0);
  value.text = strdup("");
  if (value.text == nullptr) throw std::bad_alloc();
  setDynAttrValue(EQU_DYN_CONFIGVALIDITY, value);
}

void EquivalencyRcp::setpEqu(Equivalency *equivalency) { pEqu.store(equivalency); }

Equivalency *EquivalencyRcp::getpEqu() const { return pEqu.load(); }

void EquivalencyRcp::discardDynValue(int32_t, zv_value_t) {}

bool EquivalencyRcp::dynValueOf(int32_t attributeId, rm_attribute_value_t &value) {
  if (attributeId != EQU_DYN_VALIDSELECT && attributeId != EQU_DYN_INVALID)
    return ResourceRcp::dynValueOf(attributeId, value);
  Equivalency *equivalency = getpEqu();
  if (equivalency == nullptr) return false;
  const ObjChg_t kind = attributeId == EQU_DYN_VALIDSELECT ? MBRS : INVALID_RES;
  std::unique_ptr<ResList> list(equivalency->getPtr(kind, false, false));
  // The array names the members' own handles: its copy is the report's, its block is freed.
  zv_value_t members{};
  members.array = Equivalency::bldArray(list.get());
  value = {};
  value.attribute_id = attributeId;
  value.data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  try {
    dorv_rmf2v::RMCopyValue(ZV_RSRC_HANDLE_PTR_ARRAY, members, value.value);
  } catch (...) {
    if (members.array != cu_ptr_empty_array_1) std::free(members.array);
    throw;
  }
  if (members.array != cu_ptr_empty_array_1) std::free(members.array);
  return true;
}

void EquivalencyRcp::membersChanged() {
  const int32_t ids[] = {EQU_DYN_VALIDSELECT, EQU_DYN_INVALID};
  reportDynAttributeValues(ids, 2, nullptr);
}

void EquivalencyRcp::setAutoDetails(const uint32_t *values, uint32_t count) {
  storeAutoDetails(EQU_DYN_AUTODETAILS, values, count);
}
