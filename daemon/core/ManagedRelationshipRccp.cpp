/*
 * Carries a new relationship from the check of its definition to its model object. prepareDefine()
 * verifies the definition and keeps the resolved targets and source in its_Verified;
 * createModelObj() builds from them, and defineFailed() gives them back. That state is shared by
 * the whole class object, so one definition has to be finished or failed before the next is
 * prepared.
 */
#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/RowValues.h"

#include <cstdlib>
#include <cstring>

#include "daemon/core/TOLVA.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/OmbrelClassDefs.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::handleOf;
using row_values::arrayOf;
using row_values::u32Of;

// Gives back the targets but only forgets the source. Code that has handed the targets to a
// relationship clears the list first, so a later release finds nothing to give back.
void VerifiedRelationship::release() {
  TOLVA::releaseRsrcList(&targets);
  source = nullptr;
}

ManagedRelationshipRcp::ManagedRelationshipRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp,
                                               const char *name, uint32_t variety)
    : ResourceRcp(handle, rccp, name, variety) {
  zv_value_t unchanged{}, valid{};
  setDynAttrValue(dynAttrId("ConfigChanged"), unchanged);
  valid.text = strdup("");
  setDynAttrValue(REL_DYN_CONFIGVALIDITY, valid);
}

void ManagedRelationshipRcp::setpRel(ManagedRelationship *relationship) { pRel.store(relationship); }

ManagedRelationship *ManagedRelationshipRcp::getpRel() const { return pRel.load(); }

bool ManagedRelationshipRcp::getValidSource() const { return its_ValidSource.load(); }

// A rescan skips a row whose control point has true here; false leaves the row to be tried again.
void ManagedRelationshipRcp::setValidSource(bool valid) { its_ValidSource.store(valid); }

ManagedRelationshipRccp::ManagedRelationshipRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva)
    : ResourceClassRccp(&managedRelationshipClassDef, rmcp, REG_MANAGED_RELATIONSHIP, RLMAP, tolva) {
  // Called from this body because a virtual call made in the base constructor would not yet reach
  // this class's newRcp().
  createRCPs();
}

dorv_rmf2v::RMRcp *ManagedRelationshipRccp::newRcp(const zv_resource_handle_t *handle, const char *name,
                                                   uint32_t variety) {
  return new ManagedRelationshipRcp(handle, this, name, variety);
}

void ManagedRelationshipRccp::enumerateSelectResources(dorv_rmf2v::RMEnumResourcesResponse *response,
                                                       const char *selectString) {
  RMRccp::enumerateSelectResources(response, selectString);
}

cu_error_t *ManagedRelationshipRccp::prepareDefine(const RMAttrList &definition, ResList &trees) {
  // Drops what an earlier definition may have left, so its targets cannot mix with the new ones.
  its_Verified.release();
  cu_error_t *error = getTOLVA()->verifyRelObj(
      handleOf(definition, REL_SOURCE), arrayOf(definition, REL_TARGET, ZV_RSRC_HANDLE_PTR_ARRAY), u32Of(definition, REL_RELATIONSHIP, NONE),
      u32Of(definition, REL_CONDITIONAL, NOCONDITION), textOf(definition, REL_NAME), its_Verified.targets,
      its_Verified.source, nullptr, false, false);
  // Only the source's trees are gathered, and none when the verification refuses.
  if (error == nullptr && its_Verified.source != nullptr) its_Verified.source->getTrees(trees, nullptr);
  return error;
}

void ManagedRelationshipRccp::defineFailed() { its_Verified.release(); }

cu_error_t *ManagedRelationshipRccp::createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                                                    const RMAttrList &definition) {
  ManagedRelationship *relationship = nullptr;
  // The defaults repeat those of prepareDefine(): a definition without kind and condition is
  // verified and built as NONE and NOCONDITION. Change both together.
  cu_error_t *error = getTOLVA()->createRelObj(
      &handle, handleOf(definition, REL_SOURCE), arrayOf(definition, REL_TARGET, ZV_RSRC_HANDLE_PTR_ARRAY),
      u32Of(definition, REL_RELATIONSHIP, NONE), u32Of(definition, REL_CONDITIONAL, NOCONDITION),
      textOf(definition, REL_NAME), static_cast<ManagedRelationshipRcp *>(rcp),
      its_Verified.targets.empty() ? nullptr : &its_Verified.targets, its_Verified.source, relationship, false);
  // The relationship holds the targets now; what a failed create leaves is given back.
  if (error == nullptr) {
    // Clearing, not releasing: the entries now belong to the relationship.
    its_Verified.targets.clear();
    its_Verified.source = nullptr;
  }
  return error;
}

ResBase *ManagedRelationshipRccp::modelObjectOf(dorv_rmf2v::RMRcp *rcp) {
  auto *relationshipRcp = dynamic_cast<ManagedRelationshipRcp *>(rcp);
  // Null also for a control point without a relationship, such as a stored row whose source was
  // not found.
  return relationshipRcp != nullptr ? relationshipRcp->getpRel() : nullptr;
}

cu_error_t *ManagedRelationshipRccp::deleteFromRegistry(ResBase *object) {
  return static_cast<ManagedRelationship *>(object)->delfromReg(true, false);
}

cu_error_t *ManagedRelationshipRccp::replaceCheck(const RMAttrList &definition) {
  if (gpReplaceConfig == nullptr) return nullptr;
  // Targets and condition are not passed to this check.
  return gpReplaceConfig->records().replace_verifyMRel(handleOf(definition, REL_SOURCE),
                                                       u32Of(definition, REL_RELATIONSHIP, NONE),
                                                       textOf(definition, REL_NAME));
}
