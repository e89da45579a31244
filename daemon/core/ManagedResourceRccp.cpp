/*
 * Carries the define of a managed resource from the version gates to a model member linked to its
 * control point, and serves removal of defined ones. prepareDefine finds the group, any known
 * member and the affected trees; verifyDefinition replaces those finds with verified ones;
 * createModelObj builds from them. its_DefineGroup and its_DefineMember hold this state between
 * the calls, so one define has to end, in createModelObj or defineFailed, before another begins.
 * While a configuration is being replaced, replaceCheck judges a definition against the
 * replacement's records instead of the model.
 */
#include "daemon/core/internal/ManagedResourceRccp.h"
#include "daemon/core/internal/RowValues.h"

#include <cstdio>
#include <exception>

#include "daemon/core/TOLVA.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResList.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/HandleText.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::handleOf;
using row_values::arrayOf;
using row_values::u32Of;

namespace {

// The error ids are the decimal numbers at the right written in hex: 0x65 is 101. The message
// numbers are counted separately, so 101 goes with message 49.
constexpr int ERROR_ALREADY_MANAGED = 0x65, MSG_ALREADY_MANAGED = 49;       // 3174-101
constexpr int ERROR_NO_GROUP = 0x68, MSG_NO_GROUP = 52;                     // 3174-104
constexpr int ERROR_POLICY_GATE = 0x7a, MSG_POLICY_GATE = 70;               // 3174-122
constexpr int ERROR_SUBSCRIPTION_GATE = 0x7b, MSG_SUBSCRIPTION_GATE = 164;  // 3174-123

}  // namespace

ManagedResourceRccp::ManagedResourceRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva)
    : ResourceClassRccp(&managedResourceClassDef, rmcp, REG_MANAGED_RESOURCE, MRMAP, tolva) {
  // Called from this body because a virtual call made while the base is still being constructed
  // would not yet reach this class's newRcp.
  createRCPs();
}

// createModelObj casts its control point to ManagedResourceRcp without a check, so this has to
// keep returning that type.
dorv_rmf2v::RMRcp *ManagedResourceRccp::newRcp(const zv_resource_handle_t *handle, const char *name,
                                               uint32_t variety) {
  return new ManagedResourceRcp(handle, this, name, variety);
}

// Null means accepted. ManagedResourceRcp::checkSetValue calls this too, so a gate added here
// applies to changes as well as to defines.
cu_error_t *ManagedResourceRccp::checkDefineValue(const rm_attribute_value_t &value) {
  TOLVA &tolva = *getTOLVA();
  switch (value.attribute_id) {
    case MR_SELECTFROMPOLICY:
      if (!tolva.codeEnabled(CODE_LEVEL_1_2_0_0))
        return pkgError(ERROR_POLICY_GATE, MSG_POLICY_GATE, __func__, __LINE__, __FILE__, nullptr, "SelectFromPolicy");
      return nullptr;
    case MR_SUBSCRIPTION:
      if (!tolva.codeEnabled(CODE_LEVEL_1_2_0_4))
        return pkgError(ERROR_SUBSCRIPTION_GATE, MSG_SUBSCRIPTION_GATE, __func__, __LINE__, __FILE__, nullptr,
                        "Subscription");
      return invalidSubscriptions(value.value.array);
    default:
      return nullptr;
  }
}

cu_error_t *ManagedResourceRccp::prepareDefine(const RMAttrList &definition, ResList &trees) {
  TOLVA &tolva = *getTOLVA();
  // Cleared before the group lookup, so that a define refused for its group leaves no pointers of
  // an earlier one for defineFailed to act on.
  its_DefineGroup = nullptr;
  its_DefineMember = nullptr;
  const char *groupName = textOf(definition, MR_MEMBEROF);
  auto *group = static_cast<RG *>(tolva.findRsrcByName(LISTRG, groupName != nullptr ? groupName : ""));
  if (group == nullptr)
    return pkgError(ERROR_NO_GROUP, MSG_NO_GROUP, __func__, __LINE__, __FILE__, nullptr,
                    groupName != nullptr ? groupName : "");
  // A nested group becomes its parent's child only once the define has succeeded (the model
  // member's creation sets it), so that a refused define leaves the group as it was.
  const zv_resource_handle_t *managed = handleOf(definition, MR_MANAGEDRESOURCE);
  // Groups are searched first, then managed resources. Finding neither is no error here, as the
  // verification can still supply the member.
  ResBase *member = tolva.findRsrcByRH(LISTRG, managed);
  if (member == nullptr) member = tolva.findRsrcByRH(LISTMGDRSRC, managed);
  its_DefineMember = member;
  group->getTrees(trees, nullptr);
  // A nested group is about to become a child of this group, so the trees on both sides are
  // collected.
  if (member != nullptr && member->getKind() == RESGROUP) member->getTrees(trees, nullptr);
  return nullptr;
}

// Unlike the load of stored rows, which uses registrationFailed and gone to choose between a retry
// and a deletion, a define is decided by the returned error alone.
cu_error_t *ManagedResourceRccp::verifyDefinition(const RMAttrList &definition) {
  RG *group = nullptr;
  ResBase *member = nullptr;
  bool registrationFailed = false, gone = false;
  cu_error_t *error = nullptr;
  try {
    // An absent Mandatory or SelectFromPolicy counts as 1. createModelObj uses the same defaults,
    // and both places must agree, or the member built would differ from the one verified.
    error = getTOLVA()->verifyRsrcObj(handleOf(definition, MR_MANAGEDRESOURCE), textOf(definition, MR_MEMBEROF),
                                      u32Of(definition, MR_MANDATORY, 1), RESOURCE, group,
                                      static_cast<ResSelPolicy>(u32Of(definition, MR_SELECTFROMPOLICY, 1)), member,
                                      registrationFailed, gone, false, false);
  } catch (const std::exception &) {
    // A refusal the verification raises (a group handle that names no group) is a refused
    // definition, not a failed registry update.
    dorv_rmf2v::RMErrorPtr mapped = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    // The caller gets a copy because mapped ends with this block.
    cu_dup_error_1(mapped.get(), &error);
  }
  // Kept even when the verification failed, so that defineFailed can retire a resource registered
  // on the way. If no member came back, the one from prepareDefine stays.
  if (member != nullptr) {
    member->resetUncontrollable();
    its_DefineMember = member;
  }
  its_DefineGroup = group;
  return error;
}

cu_error_t *ManagedResourceRccp::createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                                                const RMAttrList &definition) {
  auto *managedRcp = static_cast<ManagedResourceRcp *>(rcp);
  Resource *member = nullptr;
  cu_error_t *error = getTOLVA()->createRsrcObj(
      &handle, textOf(definition, MR_MEMBEROF), handleOf(definition, MR_MANAGEDRESOURCE),
      u32Of(definition, MR_MANDATORY, 1), RESOURCE, managedRcp, its_DefineGroup,
      static_cast<ResSelPolicy>(u32Of(definition, MR_SELECTFROMPOLICY, 1)), nullptr,
      arrayOf(definition, MR_SUBSCRIPTION, ZV_SD_PTR_ARRAY), its_DefineMember, member, false);
  // The two define pointers stay set on this path, since defineFailed still needs the member; only
  // success clears them below.
  if (error != nullptr) return error;
  if (member != nullptr) managedRcp->setpRsrc(member);
  its_DefineMember = nullptr;
  its_DefineGroup = nullptr;
  return nullptr;
}

// The member is taken out of its_DefineMember before it is retired, so the class keeps no pointer
// to an object that may be going away. A nested group is left alone, because it exists
// independently of this define.
void ManagedResourceRccp::defineFailed() {
  ResBase *member = its_DefineMember;
  its_DefineMember = nullptr;
  its_DefineGroup = nullptr;
  // Retired only when nothing references it: a resource registered for this define.
  if (member != nullptr && member->getKind() == RESOURCE) TOLVA::delRes(member, false);
}

// Null for a control point of another type, and also for one whose row has no model member yet,
// such as a row waiting for its load retry.
ResBase *ManagedResourceRccp::modelObjectOf(dorv_rmf2v::RMRcp *rcp) {
  auto *managedRcp = dynamic_cast<ManagedResourceRcp *>(rcp);
  return managedRcp != nullptr ? managedRcp->getpRsrc() : nullptr;
}

// The cast is unchecked: object has to be a Resource, which is what modelObjectOf returns.
cu_error_t *ManagedResourceRccp::deleteFromRegistry(ResBase *object) {
  return static_cast<Resource *>(object)->delfromReg(true, false, DEL_NONE, nullptr, nullptr);
}

// Gives the nested group when the managed resource stands for one, and null for a plain resource.
ResBase *ManagedResourceRccp::undefinedAlongside(ResBase *object) {
  auto *resource = dynamic_cast<Resource *>(object);
  return resource != nullptr ? resource->RsrcToRG() : nullptr;
}

// Outside a replacement there is nothing to check and the definition passes.
cu_error_t *ManagedResourceRccp::replaceCheck(const RMAttrList &definition) {
  if (gpReplaceConfig == nullptr) return nullptr;
  ReplaceRecords &records = gpReplaceConfig->records();
  if (cu_error_t *error = records.replace_verifyMR(textOf(definition, MR_MEMBEROF))) return error;
  // A resource is managed once, in one group: its record, under its handle's text, is the
  // only one the replacement may keep and free again.
  const zv_resource_handle_t *managed = handleOf(definition, MR_MANAGEDRESOURCE);
  ReplaceInfo earlier;
  // No record is the passing case. If the handle is already recorded under group A, the definition
  // is refused with 3174-101 naming A, even when it asks for A again.
  if (managed == nullptr || !records.findReplaceInfoMap(MRMAP, handleText(*managed), &earlier)) return nullptr;
  const char *group = textOf(earlier.row, MR_MEMBEROF);
  return pkgError(ERROR_ALREADY_MANAGED, MSG_ALREADY_MANAGED, __func__, __LINE__, __FILE__, nullptr,
                  group != nullptr ? group : "");
}
