/*
 * Ties each resource group's control point to its model group and supplies the group-specific
 * steps of the class frame. A definition has its single values checked by checkDefineValue and is
 * verified as a whole by verifyDefinition; createModelObj then builds the group and stores it in
 * the control point. That stored pointer is the shared state: changes and undefines reach the
 * group through it, and it is null while no group has been attached.
 */
#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/core/internal/RowValues.h"

#include <cstdlib>

#include "daemon/core/TOLVA.h"
#include "daemon/model/RG.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::handleOf;
using row_values::arrayOf;
using row_values::u32Of;

namespace {

constexpr uint32_t CODE_1_2_0_0 = 0x1020000;
// The ERROR values are the tail of the message number written in hex: 0x3c is 60, hence 3174-060.
// The MSG values are numbered separately.
constexpr int ERROR_EXCLUDED_LIST_GATE = 0x3c, MSG_EXCLUDED_LIST_GATE = 41;    // 3174-060
constexpr int ERROR_EXCLUDED_NOT_NODE = 0x3d, MSG_EXCLUDED_NOT_NODE = 42;      // 3174-061
constexpr int MSG_SUBSCRIPTION_GATE = 162;                                     // 3174-068
constexpr int ERROR_ATTRIBUTE_GATE = 0x45, MSG_ATTRIBUTE_GATE = 163;           // 3174-069

// NominalState 0 asks for the group online, any other value offline.
wqt_opstate_t opStateOf(uint32_t nominalState) {
  return nominalState == 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE;
}

}  // namespace

// Readers on the change path load the pointer once into a local and test it for null; keep to that
// rather than loading it twice.
void ResourceGroupRcp::setpRG(RG *group) { pRG.store(group); }

RG *ResourceGroupRcp::getpRG() const { return pRG.load(); }

ResBase *ResourceGroupRcp::requestObject() { return getpRG(); }

void ResourceGroupRcp::discardDynValue(int32_t attributeId, zv_value_t value) {
  // Only these two values own heap text. setDynAttrValue comes here when it turns a value down, so
  // the text has to be released at this point.
  if (attributeId == RG_DYN_TOPGROUP || attributeId == RG_DYN_CONFIGVALIDITY) std::free(value.text);
}

ResourceGroupRccp::ResourceGroupRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva)
    : ResourceClassRccp(&resourceGroupClassDef, rmcp, REG_RESOURCE_GROUP, RGMAP, tolva) {
  // Runs in this constructor's body because a virtual call made during the base's construction
  // would not reach the newRcp override.
  createRCPs();
}

dorv_rmf2v::RMRcp *ResourceGroupRccp::newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) {
  return new ResourceGroupRcp(handle, this, name, variety);
}

// Also called by checkSetValue, so definitions and changes obey the same rules.
cu_error_t *ResourceGroupRccp::checkDefineValue(const rm_attribute_value_t &value) {
  TOLVA &tolva = *getTOLVA();
  switch (value.attribute_id) {
    case RG_EXCLUDEDLIST: {
      // The gate comes before the list is looked at, so even a null or empty list is refused while
      // the code level is not enabled.
      if (!tolva.codeEnabled(CODE_1_2_0_0))
        return pkgError(ERROR_EXCLUDED_LIST_GATE, MSG_EXCLUDED_LIST_GATE, __func__, __LINE__, __FILE__, nullptr);
      const zv_array_t *nodes = value.value.array;
      // The first handle that is not a known node ends the check: with two entries and the second
      // unknown, the result is ERROR_EXCLUDED_NOT_NODE. A null list passes.
      for (uint32_t i = 0; nodes != nullptr && i < nodes->element_count; ++i)
        if (tolva.findRsrcByRH(LISTNODE, nodes->elements[i].handle) == nullptr)
          return pkgError(ERROR_EXCLUDED_NOT_NODE, MSG_EXCLUDED_NOT_NODE, __func__, __LINE__, __FILE__, nullptr);
      return nullptr;
    }
    case RG_SUBSCRIPTION:
      return checkSubscription(value.value.array, MSG_SUBSCRIPTION_GATE);
    case RG_OWNER:
    case RG_DESCRIPTION:
    case RG_LOCATION:
      if (!tolva.codeEnabled(CODE_1_2_0_0))
        return pkgError(ERROR_ATTRIBUTE_GATE, MSG_ATTRIBUTE_GATE, __func__, __LINE__, __FILE__, nullptr);
      return nullptr;
    default:
      return nullptr;
  }
}

cu_error_t *ResourceGroupRccp::verifyDefinition(const RMAttrList &definition) {
  // Filled by the verification but dropped here; createModelObj looks the node up again.
  ResBase *allowedNode = nullptr;
  return getTOLVA()->verifyRGObj(handleOf(definition, RG_ALLOWEDNODE), textOf(definition, RG_NAME),
                                 u32Of(definition, RG_MEMBERLOCATION, 0), u32Of(definition, RG_PRIORITY, 0),
                                 u32Of(definition, RG_NOMINALSTATE, 0), allowedNode, nullptr, false, false);
}

cu_error_t *ResourceGroupRccp::createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                                              const RMAttrList &definition) {
  TOLVA &tolva = *getTOLVA();
  ResBase *allowedNode = nullptr;
  const zv_resource_handle_t *allowedHandle = handleOf(definition, RG_ALLOWEDNODE);
  // Repeated for the sake of allowedNode, which createRGObj needs. An error is released and does
  // not stop the creation.
  if (cu_error_t *error = tolva.verifyRGObj(allowedHandle, nullptr, u32Of(definition, RG_MEMBERLOCATION, 0),
                                            u32Of(definition, RG_PRIORITY, 0), u32Of(definition, RG_NOMINALSTATE, 0),
                                            allowedNode, nullptr, false, true))
    cu_rel_error_1(error);
  // createRGObj gets a zeroed handle, not a null pointer, when the definition names no allowed
  // node.
  const zv_resource_handle_t none{};
  RG *group = nullptr;
  auto *groupRcp = static_cast<ResourceGroupRcp *>(rcp);
  groupRcp->setName(textOf(definition, RG_NAME));
  cu_error_t *error = tolva.createRGObj(&handle, allowedHandle != nullptr ? allowedHandle : &none, textOf(definition, RG_NAME),
                           u32Of(definition, RG_MEMBERLOCATION, 0), u32Of(definition, RG_PRIORITY, 0),
                           opStateOf(u32Of(definition, RG_NOMINALSTATE, 0)), groupRcp, group, allowedNode,
                           arrayOf(definition, RG_EXCLUDEDLIST, ZV_RSRC_HANDLE_PTR_ARRAY), arrayOf(definition, RG_SUBSCRIPTION, ZV_SD_PTR_ARRAY), false);
  // Attached only after a successful creation, so a failed one leaves the control point without a
  // group.
  if (error == nullptr && group != nullptr) groupRcp->setpRG(group);
  return error;
}

ResBase *ResourceGroupRccp::modelObjectOf(dorv_rmf2v::RMRcp *rcp) {
  auto *groupRcp = dynamic_cast<ResourceGroupRcp *>(rcp);
  // Null tells undefineResources that there is no model object, and it then deletes the row by
  // handle.
  return groupRcp != nullptr ? groupRcp->getpRG() : nullptr;
}

cu_error_t *ResourceGroupRccp::deleteFromRegistry(ResBase *object) {
  // The cast relies on the object having come from modelObjectOf. Only the row is dealt with here;
  // undefineResources calls objUnDef after the update has ended.
  return static_cast<RG *>(object)->delfromReg(true, false, DEL_NONE, nullptr, nullptr);
}

cu_error_t *ResourceGroupRccp::replaceCheck(const RMAttrList &definition) {
  // Without a replace configuration there is nothing to check against, and the definition passes.
  return gpReplaceConfig != nullptr ? gpReplaceConfig->records().replace_verifyRG(textOf(definition, RG_NAME)) : nullptr;
}
