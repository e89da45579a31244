#include "daemon/core/internal/ResourceGroupRccp.h"

#include <cstdlib>

#include "daemon/core/TOLVA.h"
#include "daemon/model/RG.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;

namespace {

constexpr uint32_t CODE_1_2_0_0 = 0x1020000, CODE_1_2_0_4 = 0x1020004;
constexpr int ERROR_EXCLUDED_LIST_GATE = 0x3c, MSG_EXCLUDED_LIST_GATE = 41;    // 3174-060
constexpr int ERROR_EXCLUDED_NOT_NODE = 0x3d, MSG_EXCLUDED_NOT_NODE = 42;      // 3174-061
constexpr int ERROR_SUBSCRIPTION_GATE = 0x44, MSG_SUBSCRIPTION_GATE = 162;     // 3174-068
constexpr int ERROR_ATTRIBUTE_GATE = 0x45, MSG_ATTRIBUTE_GATE = 163;           // 3174-069
constexpr int ERROR_INVALID_VALUE = 0x1000f, MSG_INVALID_VALUE = 166;          // 3174-315

uint32_t u32Of(const RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr ? value->value.u32 : 0;
}

const char *textOf(const RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr ? value->value.text : nullptr;
}

const zv_resource_handle_t *handleOf(const RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr ? value->value.handle : nullptr;
}

const zv_array_t *arrayOf(const RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr ? value->value.array : nullptr;
}

// NominalState 0 asks for the group online, any other value offline.
wqt_opstate_t opStateOf(uint32_t nominalState) {
  return nominalState == 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE;
}

}  // namespace

void ResourceGroupRcp::setpRG(RG *group) { pRG.store(group); }

RG *ResourceGroupRcp::getpRG() const { return pRG.load(); }

ResBase *ResourceGroupRcp::requestObject() { return getpRG(); }

void ResourceGroupRcp::discardDynValue(int32_t attributeId, zv_value_t value) {
  if (attributeId == RG_DYN_TOPGROUP || attributeId == RG_DYN_CONFIGVALIDITY) std::free(value.text);
}

ResourceGroupRccp::ResourceGroupRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva)
    : ResourceClassRccp(&resourceGroupClassDef, rmcp, REG_RESOURCE_GROUP, RGMAP, tolva) {
  createRCPs();
}

dorv_rmf2v::RMRcp *ResourceGroupRccp::newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) {
  return new ResourceGroupRcp(handle, this, name, variety);
}

cu_error_t *ResourceGroupRccp::checkDefineValue(const rm_attribute_value_t &value) {
  TOLVA &tolva = *getTOLVA();
  switch (value.attribute_id) {
    case RG_EXCLUDEDLIST: {
      if (!tolva.codeEnabled(CODE_1_2_0_0))
        return pkgError(ERROR_EXCLUDED_LIST_GATE, MSG_EXCLUDED_LIST_GATE, __func__, __LINE__, __FILE__, nullptr);
      const zv_array_t *nodes = value.value.array;
      for (uint32_t i = 0; nodes != nullptr && i < nodes->element_count; ++i)
        if (tolva.findRsrcByRH(LISTNODE, nodes->elements[i].handle) == nullptr)
          return pkgError(ERROR_EXCLUDED_NOT_NODE, MSG_EXCLUDED_NOT_NODE, __func__, __LINE__, __FILE__, nullptr);
      return nullptr;
    }
    case RG_SUBSCRIPTION: {
      if (!tolva.codeEnabled(CODE_1_2_0_4))
        return pkgError(ERROR_SUBSCRIPTION_GATE, MSG_SUBSCRIPTION_GATE, __func__, __LINE__, __FILE__, nullptr);
      char *publishers = nullptr;
      const bool valid = TOLVA::validateSubscribers(value.value.array, &publishers);
      cu_error_t *error = valid ? nullptr
                                : pkgError(ERROR_INVALID_VALUE, MSG_INVALID_VALUE, __func__, __LINE__, __FILE__,
                                           nullptr, "Subscription", publishers != nullptr ? publishers : "");
      std::free(publishers);
      return error;
    }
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
  ResBase *allowedNode = nullptr;
  return getTOLVA()->verifyRGObj(handleOf(definition, RG_ALLOWEDNODE), textOf(definition, RG_NAME),
                                 u32Of(definition, RG_MEMBERLOCATION), u32Of(definition, RG_PRIORITY),
                                 u32Of(definition, RG_NOMINALSTATE), allowedNode, nullptr, false, false);
}

cu_error_t *ResourceGroupRccp::createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                                              const RMAttrList &definition) {
  TOLVA &tolva = *getTOLVA();
  ResBase *allowedNode = nullptr;
  const zv_resource_handle_t *allowedHandle = handleOf(definition, RG_ALLOWEDNODE);
  if (cu_error_t *error = tolva.verifyRGObj(allowedHandle, nullptr, u32Of(definition, RG_MEMBERLOCATION),
                                            u32Of(definition, RG_PRIORITY), u32Of(definition, RG_NOMINALSTATE),
                                            allowedNode, nullptr, false, true))
    cu_rel_error_1(error);
  const zv_resource_handle_t none{};
  RG *group = nullptr;
  auto *groupRcp = static_cast<ResourceGroupRcp *>(rcp);
  groupRcp->setName(textOf(definition, RG_NAME));
  cu_error_t *error = tolva.createRGObj(&handle, allowedHandle != nullptr ? allowedHandle : &none, textOf(definition, RG_NAME),
                           u32Of(definition, RG_MEMBERLOCATION), u32Of(definition, RG_PRIORITY),
                           opStateOf(u32Of(definition, RG_NOMINALSTATE)), groupRcp, group, allowedNode,
                           arrayOf(definition, RG_EXCLUDEDLIST), arrayOf(definition, RG_SUBSCRIPTION), false);
  if (error == nullptr && group != nullptr) groupRcp->setpRG(group);
  return error;
}

ResBase *ResourceGroupRccp::modelObjectOf(dorv_rmf2v::RMRcp *rcp) {
  auto *groupRcp = dynamic_cast<ResourceGroupRcp *>(rcp);
  return groupRcp != nullptr ? groupRcp->getpRG() : nullptr;
}

cu_error_t *ResourceGroupRccp::deleteFromRegistry(ResBase *object) {
  return static_cast<RG *>(object)->delfromReg(true, false, DEL_NONE, nullptr, nullptr);
}

cu_error_t *ResourceGroupRccp::replaceCheck(const RMAttrList &definition) {
  return gpReplaceConfig != nullptr ? gpReplaceConfig->records().replace_verifyRG(textOf(definition, RG_NAME)) : nullptr;
}
