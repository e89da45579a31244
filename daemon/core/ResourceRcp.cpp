/*
 * Keeps a resource's name and the last value of each dynamic attribute, both under its_Lock. A new
 * value enters through setDynAttrValue, which stores it and then reports it; the report passes on
 * monitored attributes only, either to a waiting response or as a notification.
 */
#include "daemon/core/internal/ResourceRcp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "platform/registry/store/RMClassDef.h"

using dorv_rmf2v::RMAttrList;

ResourceRcp::ResourceRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name,
                         uint32_t variety)
    : RMRcp(handle, rccp, variety) {
  if (name != nullptr) pItsName = name;
}

ResourceRcp::~ResourceRcp() = default;

ResourceClassRccp *ResourceRcp::frameClass() const { return static_cast<ResourceClassRccp *>(getRccp()); }

std::string ResourceRcp::getName() const {
  // Returns a copy made under the lock, so a later setName cannot change what the caller holds.
  dorv_base::MutexLock lock(its_Lock);
  return pItsName;
}

void ResourceRcp::setName(const char *name) {
  dorv_base::MutexLock lock(its_Lock);
  // A std::string must not be assigned a null pointer, so null becomes the empty name.
  pItsName = name != nullptr ? name : "";
}

int32_t ResourceRcp::dynAttrId(const char *name) const {
  const dorv_rmf::RMClassDef &def = *getRccp()->getClassDef();
  for (uint32_t id = 0; id < def.dynResAttrCount; ++id)
    if (std::strcmp(def.pDynResAttrs[id].pName, name) == 0) return static_cast<int32_t>(id);
  // setDynAttrValue discards a value that arrives with this id.
  return -1;
}

cmd_allowed_t ResourceRcp::commandCheck(const rm_attribute_value_t *, uint32_t) {
  return frameClass()->commandState(true);
}

void ResourceRcp::setDynAttrValue(int32_t attributeId, zv_value_t value) {
  const dorv_rmf::RMClassDef &def = *getRccp()->getClassDef();
  // The negative test precedes the cast, which would turn -1 into a huge number. With a count of
  // 5, ids 0 to 4 pass.
  if (attributeId < 0 || static_cast<uint32_t>(attributeId) >= def.dynResAttrCount) {
    discardDynValue(attributeId, value);
    return;
  }
  const zv_data_type_t type = def.pDynResAttrs[attributeId].dataType;
  {
    // This block ends the lock before the report goes out.
    RMAttrList kept;
    kept.add(attributeId, type, value);
    dorv_base::MutexLock lock(its_Lock);
    its_DynValues[attributeId] = std::move(kept);
  }
  // The function takes over the caller's text, which must stay allocated until add has read it.
  if (type == ZV_CHAR_PTR) std::free(value.text);
  reportDynAttributeValues(&attributeId, 1, nullptr);
}

bool ResourceRcp::getDynAttrValue(int32_t attributeId, rm_attribute_value_t &value) {
  dorv_base::MutexLock lock(its_Lock);
  auto found = its_DynValues.find(attributeId);
  // On false the caller's value is left untouched.
  if (found == its_DynValues.end() || found->second.empty()) return false;
  value = {};
  value.attribute_id = attributeId;
  value.data_type = found->second[0].data_type;
  dorv_rmf2v::RMCopyValue(value.data_type, found->second[0].value, value.value);
  return true;
}

void ResourceRcp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                           dorv_rmf2v::RMAttributeValueResponse *response) {
  const dorv_rmf::RMClassDef &def = *getRccp()->getClassDef();
  std::vector<bool> done(def.dynResAttrCount, false);
  RMAttrList report;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    // The range test must come before done[id] is indexed. Repeated ids are dropped: 2, 2, 3
    // yields at most one entry for 2.
    if (id < 0 || static_cast<uint32_t>(id) >= def.dynResAttrCount || done[id] || !testMonitoringFlag(id)) continue;
    done[id] = true;
    rm_attribute_value_t value{};
    if (dynValueOf(id, value)) report.adopt(value);
  }
  // With nothing to report, neither the response nor the subscribers are called.
  if (report.empty()) return;
  if (response != nullptr)
    response->attributeValueResponse(report.data(), report.count());
  else
    notifyDynamicResourceAttrsModified(report.data(), report.count());
}
