/*
 * Ties the stored rows and control points of the equivalency class to the equivalencies in the
 * central object's model. A new definition is verified first, which fills its_VerifiedMembers;
 * createModelObj() then builds the model object from that list, and definitionDone() releases what
 * is left in it. The list is shared state between these steps, so it must belong to the definition
 * being built. Lookup, deletion and the replacement check pass through to the model and the
 * replacement records.
 */
#include "daemon/core/internal/EquivalencyRccp.h"

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/RowValues.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/OmbrelClassDefs.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::u32Of;

namespace {

constexpr int MSG_SUBSCRIPTION_GATE = 165;  // 3174-219

// The resource classes as the central object knows them, for the replacement's checks.
class KnownClasses : public EquivalencyClasses {
 public:
  explicit KnownClasses(TOLVA &tolva) : its_TOLVA(tolva) {}
  // `classId` is written only when the class is found; a null name counts as unknown.
  bool classNamed(const char *className, uint16_t &classId) override {
    ClassInfo *info = className != nullptr ? its_TOLVA.findClassByName(className) : nullptr;
    if (info != nullptr) classId = info->getClassId();
    return info != nullptr;
  }
  bool knownClass(uint16_t classId) override { return its_TOLVA.getClsInfo(classId) != nullptr; }
  bool memberClassAllowed(uint16_t classId) override { return its_TOLVA.isValidClassforKind(classId, EQUMBR); }

 private:
  TOLVA &its_TOLVA;
};

}  // namespace

EquivalencyRccp::EquivalencyRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva)
    : ResourceClassRccp(&equivalencyClassDef, rmcp, REG_EQUIVALENCY, EQMAP, tolva) {
  // Virtual calls made from this constructor reach this class's overrides, such as newRcp(); from
  // the base constructor they would not.
  createRCPs();
}

dorv_rmf2v::RMRcp *EquivalencyRccp::newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) {
  return new EquivalencyRcp(handle, this, name, variety);
}

Equivalency *EquivalencyRccp::findRsrcByName(const char *name) {
  // The cast is unchecked and relies on LISTEQU holding equivalencies only.
  return static_cast<Equivalency *>(getTOLVA()->findRsrcByName(LISTEQU, name));
}

cu_error_t *EquivalencyRccp::checkDefineValue(const rm_attribute_value_t &value) {
  // Only the subscription is checked alone; other attributes pass here and are left to
  // verifyDefinition().
  if (value.attribute_id != EQU_SUBSCRIPTION) return nullptr;
  return checkSubscription(value.value.array, MSG_SUBSCRIPTION_GATE);
}

cu_error_t *EquivalencyRccp::verifyDefinition(const RMAttrList &definition) {
  return getTOLVA()->verifyEquObj(textOf(definition, EQU_NAME), textOf(definition, EQU_MEMBERCLASS),
                                  membershipOf(definition), textOf(definition, EQU_SELECTSTRING),
                                  policyOf(definition), u32Of(definition, EQU_MINIMUM, 1), its_VerifiedMembers,
                                  nullptr, false, false);
}

cu_error_t *EquivalencyRccp::createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                                            const RMAttrList &definition) {
  auto *equivalencyRcp = static_cast<EquivalencyRcp *>(rcp);
  Equivalency *equivalency = nullptr;
  // An empty member list is passed as null, just as the start-up loading does for a row without
  // listed members.
  cu_error_t *error = getTOLVA()->createEquObj(
      &handle, textOf(definition, EQU_NAME), textOf(definition, EQU_MEMBERCLASS),
      textOf(definition, EQU_SELECTSTRING), policyOf(definition), u32Of(definition, EQU_MINIMUM, 1),
      subscriptionOf(definition), equivalencyRcp, its_VerifiedMembers.empty() ? nullptr : &its_VerifiedMembers,
      equivalency, false);
  if (error != nullptr) {
    // What was built of it goes with the row.
    if (equivalency != nullptr) equivalency->objUnDef(false);
    return error;
  }
  // The model equivalency took its own copy of the members.
  its_VerifiedMembers.clear();
  equivalencyRcp->setName(textOf(definition, EQU_NAME));
  equivalencyRcp->setpEqu(equivalency);
  // Comes last, when the control point already has its name and its equivalency.
  equivalencyRcp->membersChanged();
  return nullptr;
}

// After a successful build the list is already empty; this releases the members of a definition
// that was verified but not built.
void EquivalencyRccp::definitionDone() { TOLVA::releaseRsrcList(&its_VerifiedMembers); }

ResBase *EquivalencyRccp::modelObjectOf(dorv_rmf2v::RMRcp *rcp) {
  // The checked cast turns a null or foreign control point into a null result instead of a wrong
  // pointer.
  auto *equivalencyRcp = dynamic_cast<EquivalencyRcp *>(rcp);
  return equivalencyRcp != nullptr ? equivalencyRcp->getpEqu() : nullptr;
}

cu_error_t *EquivalencyRccp::deleteFromRegistry(ResBase *object) {
  // `object` must be an equivalency, as modelObjectOf() returns it; the cast does not check.
  return static_cast<Equivalency *>(object)->delfromReg(true, false);
}

cu_error_t *EquivalencyRccp::replaceCheck(const RMAttrList &definition) {
  // Without a replacement configuration there are no records to compare with, so the definition
  // passes. Otherwise the same fields as in verifyDefinition() are checked, with `classes` living
  // only for this call.
  if (gpReplaceConfig == nullptr) return nullptr;
  KnownClasses classes(*getTOLVA());
  return gpReplaceConfig->records().replace_verifyEQ(
      classes, textOf(definition, EQU_NAME), textOf(definition, EQU_MEMBERCLASS), membershipOf(definition),
      textOf(definition, EQU_SELECTSTRING), policyOf(definition), u32Of(definition, EQU_MINIMUM, 1));
}
