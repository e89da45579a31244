// A change of a managed relationship's persistent attributes: the current source kept
// unless another is given, the kind and condition kept unless given, the verification
// against the other relationships of the source, the trees of the sources locked for a
// change of what the engine sees, the condition of a new kind that takes none reset, and
// the relationship removed when the change leaves it without targets.
#include <exception>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/RowValues.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::handleOf;
using row_values::u32Of;

namespace {

constexpr int ERROR_REPLACE_MODE = 0x1e;
constexpr int ERROR_SOURCE_NOT_MANAGED = 0x96, MSG_SOURCE_NOT_MANAGED = 71;  // 3174-150
// How the model marks a relationship whose name changed.
constexpr long MODIFIED_RENAME = 1;

bool given(const RMAttrList &values, int32_t id) { return values.find(id) != nullptr; }

// Source, targets, kind and condition are what the engine sees of the relationship's tree.
bool treeChange(const RMAttrList &values) {
  for (int32_t id : {REL_SOURCE, REL_TARGET, REL_RELATIONSHIP, REL_CONDITIONAL})
    if (given(values, id)) return true;
  return false;
}

// The given targets (an empty Target the platform's empty array), or none.
const zv_array_t *givenTargets(const RMAttrList &values) {
  const rm_attribute_value_t *value = values.find(REL_TARGET);
  if (value == nullptr) return nullptr;
  return value->value.array != nullptr ? value->value.array : cu_ptr_empty_array_1;
}

// The kinds whose targets take no condition: a new kind of these resets it.
bool takesNoCondition(uint32_t kind) { return kind >= STARTABLE && kind <= FORCEDOWN; }

bool updateEnded(upd_rc_t rc, const UpdObj &update) {
  return rc != UPD_INVALID_RC && rc != UPD_CANCEL_RC && update.getRC() == UPD_SUCCESSFUL_RC;
}

}  // namespace

void ManagedRelationshipRcp::setAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response,
                                                const rm_attribute_value_t *values, uint32_t count) {
  ReplaceConfig *replace = gpReplaceConfig;
  TOLVA *tolva = frameClass()->getTOLVA();
  if (replace != nullptr && replace->isInReplaceConfigMode() && tolva != nullptr &&
      (tolva->isMaster() || replace->getReplaceClient() == 0)) {
    cu_error_t *refusal = pkgError(ERROR_REPLACE_MODE, MSG_REPLACE_MODE, __func__, __LINE__, __FILE__, nullptr);
    response->attributeIdResponse(0, refusal);
    response->responseComplete();
    cu_rel_error_1(refusal);
    return;
  }
  ResourceRcp::setAttributeValues(response, values, count);
}

cmd_allowed_t ManagedRelationshipRcp::commandCheck(const rm_attribute_value_t *, uint32_t) {
  return frameClass()->commandState(false);
}

void ManagedRelationshipRcp::completeChange(RMAttrList &values) {
  ManagedRelationship *relationship = getpRel();
  const rm_attribute_value_t *kind = values.find(REL_RELATIONSHIP);
  if (relationship == nullptr || kind == nullptr || given(values, REL_CONDITIONAL) ||
      !takesNoCondition(kind->value.u32) || relationship->getRelType().Cond == NOCONDITION)
    return;
  zv_value_t none{};
  none.u32 = NOCONDITION;
  values.add(REL_CONDITIONAL, ZV_UINT32, none);
}

cu_error_t *ManagedRelationshipRcp::verifyChange(const RMAttrList &values) {
  its_Verified.release();
  ManagedRelationship *relationship = getpRel();
  // Its source was not known when the rows were read: nothing of it is in the model.
  if (relationship == nullptr)
    return pkgError(ERROR_SOURCE_NOT_MANAGED, MSG_SOURCE_NOT_MANAGED, __func__, __LINE__, __FILE__, nullptr);
  const RelType_t current = relationship->getRelType();
  its_Verified.source = relationship->getSource();
  return frameClass()->getTOLVA()->verifyRelObj(
      handleOf(values, REL_SOURCE), givenTargets(values), u32Of(values, REL_RELATIONSHIP, current.Rel),
      u32Of(values, REL_CONDITIONAL, current.Cond), textOf(values, REL_NAME), its_Verified.targets,
      its_Verified.source, relationship, true, false);
}

void ManagedRelationshipRcp::gatherTrees(const RMAttrList &values, ResList &trees) {
  ManagedRelationship *relationship = getpRel();
  if (relationship == nullptr || !treeChange(values)) return;
  Resource *current = relationship->getSource();
  if (current != nullptr) current->getTrees(trees, nullptr);
  if (its_Verified.source != nullptr && its_Verified.source != current) its_Verified.source->getTrees(trees, nullptr);
}

void ManagedRelationshipRcp::applyChange(const RMAttrList &values) {
  ManagedRelationship *relationship = getpRel();
  if (relationship == nullptr) return;
  const RelType_t current = relationship->getRelType();
  const zv_array_t *targets = givenTargets(values);
  const char *name = textOf(values, REL_NAME);
  relationship->changeRelObj(handleOf(values, REL_SOURCE), targets, u32Of(values, REL_RELATIONSHIP, current.Rel),
                             u32Of(values, REL_CONDITIONAL, current.Cond), name,
                             targets != nullptr ? &its_Verified.targets : nullptr, its_Verified.source);
  // The relationship holds its targets now.
  its_Verified.targets.clear();
  its_Verified.source = nullptr;
  if (name == nullptr) return;
  setName(name);
  relationship->setModified(MODIFIED_RENAME);
  if (gpKARVQ != nullptr) gpKARVQ->enqueue(new ResWork(relationship, MODIFY_ATTRIBUTES), false);
}

void ManagedRelationshipRcp::abandonChange() { its_Verified.release(); }

bool ManagedRelationshipRcp::removedByChange() {
  ManagedRelationship *relationship = getpRel();
  if (relationship == nullptr || relationship->getSupporterCnt() > 0) return false;
  // A row that still names targets the model could not reach at its reading stays.
  rm_attribute_value_t stored{};
  if (getRccp()->getAttributeValue(getResourceHandle(), REL_TARGET, stored)) {
    const bool named = stored.value.array != nullptr && stored.value.array->element_count > 0;
    cu_free_attribute_values_1(&stored, 1);
    if (named) return false;
  }
  return removeWithoutTargets(*relationship);
}

bool ManagedRelationshipRcp::removeWithoutTargets(ManagedRelationship &relationship) {
  ResourceClassRccp *rccp = frameClass();
  UpdObj update(COMMAND_UPD);
  const upd_rc_t begun = gpUpdCtl->bgnUpdate(&update);
  if (begun == UPD_INVALID_RC || begun == UPD_CANCEL_RC) {
    traceError("ManagedRelationshipRcp::removeWithoutTargets() %s stays without targets: no update",
               getName().c_str());
    return false;
  }
  ResList trees;
  relationship.getTrees(trees, nullptr);
  const bool locked = trees.empty() || (gpKARVQ != nullptr && gpKARVQ->LockTrees(trees));
  cu_error_t *error =
      locked ? nullptr : pkgError(MSG_TREES_LOCKED, MSG_TREES_LOCKED, __func__, __LINE__, __FILE__, nullptr);
  bool ended = false, removed = false;
  try {
    if (error == nullptr) error = relationship.delfromReg(true, false);
    if (error == nullptr) {
      const upd_rc_t rc = gpUpdCtl->endUpdate(&update);
      ended = true;
      removed = updateEnded(rc, update);
      if (!removed) error = pkgError(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED, __func__, __LINE__, __FILE__, nullptr);
    }
  } catch (const std::exception &) {
    dorv_rmf2v::RMErrorPtr mapped = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    rccp->getTOLVA()->setUpdInvalid();
    cu_dup_error_1(mapped.get(), &error);
  }
  if (removed) {
    // The committed deletion retires this control point: the model lets go of it first.
    relationship.setpRcp(nullptr, relationship.getRsrcHndl());
    setpRel(nullptr);
    relationship.objUnDef(false);
    gpUpdCtl->CMDComplete(&update);
  } else if (!ended) {
    gpUpdCtl->cancelUpd(&update);
  }
  if (locked && !trees.empty()) gpKARVQ->informKARV(trees, true);
  if (error != nullptr) {
    traceError("ManagedRelationshipRcp::removeWithoutTargets() %s stays without targets: %s", getName().c_str(),
               cu_get_errmsg_1(error));
    cu_rel_error_1(error);
    return false;
  }
  // The committed deletion reported the resource undefined to the class's watchers.
  rccp->reportClassEvent("ResourceUndefined");
  return true;
}
