// The names the frame's resource control points carry. A control point is found by its name
// in a replacement's records and in its reads there, so each class names it after what
// identifies its resources: a group and an equivalency by Name, a managed resource by the
// handle of the resource it manages, a relationship by Name or, without one, its own handle.
#include <cstring>
#include <string>

#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/support/HandleText.h"
#include "daemon/support/OmbrelClassDefs.h"

namespace {

struct NamingRule {
  uint32_t classNumber;
  const char *attribute;  // the attribute the name comes from
  bool ownHandleElse;     // without it, the control point's own handle
};
constexpr NamingRule kNaming[] = {
    {REG_RESOURCE_GROUP, "Name", false},
    {REG_MANAGED_RESOURCE, "ManagedResource", false},
    {REG_MANAGED_RELATIONSHIP, "Name", true},
    {REG_EQUIVALENCY, "Name", false},
};
constexpr int32_t RESOURCE_VARIETY = 1;  // the variety's attribute id in every class's rows

const rm_attribute_value_t *valueNamed(const dorv_rmf::RMClassDef &def, const char *name,
                                       const rm_attribute_value_t *values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = values[i].attribute_id;
    if (id >= 0 && static_cast<uint32_t>(id) < def.persResAttrCount &&
        std::strcmp(def.pPersResAttrs[id].pName, name) == 0 && values[i].data_type == def.pPersResAttrs[id].dataType)
      return &values[i];
  }
  return nullptr;
}

}  // namespace

std::string ResourceClassRccp::rcpName(const zv_resource_handle_t &handle, const rm_attribute_value_t *values,
                                       uint32_t count) const {
  for (const NamingRule &rule : kNaming) {
    if (rule.classNumber != its_ClassNumber) continue;
    if (const rm_attribute_value_t *value = valueNamed(*getClassDef(), rule.attribute, values, count)) {
      if (value->data_type == ZV_CHAR_PTR && value->value.text != nullptr && *value->value.text != '\0')
        return value->value.text;
      if (value->data_type == ZV_RSRC_HANDLE_PTR && value->value.handle != nullptr)
        return handleText(*value->value.handle);
    }
    return rule.ownHandleElse ? handleText(handle) : "";
  }
  return "";
}

dorv_rmf2v::RMRcp *ResourceClassRccp::createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                                uint32_t count) {
  uint32_t variety = 1;
  for (uint32_t i = 0; i < count; ++i)
    if (values[i].attribute_id == RESOURCE_VARIETY && values[i].data_type == ZV_UINT32) variety = values[i].value.u32;
  const std::string name = rcpName(*handle, values, count);
  return newRcp(handle, name.empty() ? nullptr : name.c_str(), variety);
}

dorv_rmf2v::RMRcp *ResourceClassRccp::newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) {
  return new ResourceRcp(handle, this, name, variety);
}
