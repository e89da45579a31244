// A relationship's targets and source as the model changes them, and its Target attribute
// rewritten inside the open update when the model drops targets on its own.
#include <cstdlib>

#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The id of VEK.ManagedRelationship's Target attribute.
constexpr int32_t TARGET_ATTR = 3;

// Whether `target` lies inside `group`: its group, or a group around that one, is it.
bool inside(ResBase *target, RG *group) {
  // Climbs the enclosing groups, so a target in a group nested within `group` counts as inside. A
  // group that is its own parent ends the climb.
  for (RG *outer = target->getRG(); outer != nullptr; outer = outer->getRG()) {
    if (outer == group) return true;
    if (outer->getRG() == outer) break;
  }
  return false;
}

// Former targets that nothing refers to any more are retired.
void retire(const ResList *former) {
  // Must run after the links back to the relationship are removed, since notReferenced is asked
  // about the state at that moment. Objects other than resources are not retired here.
  if (former == nullptr) return;
  for (ResBase *target : *former)
    if (target->getKind() == RESOURCE && target->notReferenced(false)) retiredResources().delRes(target, false);
}

}  // namespace

// Writes the registry only; the lists in the model stay as they are, and the callers change them
// separately. An object for which isTOLVAObj holds has nothing written and reports no error. A
// returned error is the caller's to release.
cu_error_t *ManagedRelationship::setAttrTgts(const ResList *targets, bool repl, bool wqt) {
  if (isTOLVAObj()) return nullptr;
  traceInfo(1, "ManagedRelationship::setAttrTgts %s targets %zu", rsrcName != nullptr ? rsrcName : " ",
            targets != nullptr ? targets->size() : 0);
  bool allowed = false;
  cu_error_t *error = permission(host(), repl, wqt, "ManagedRelationship::setAttrTgts", allowed);
  if (!allowed) return error;
  zv_array_t *array = Equivalency::bldArray(targets);
  rm_attribute_value_t value{};
  value.attribute_id = TARGET_ATTR;
  value.data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  value.value.array = array;
  error = chgRow(REG_MANAGED_RELATIONSHIP, getRsrcHndl(), value, wqt, "ManagedRelationship::setAttrTgts");
  // The elements point at the targets' own handles: only the block is ours.
  if (array != cu_ptr_empty_array_1) std::free(array);
  return error;
}

// Writes the targets that remain once the group is gone. With X in a group nested in `group` and Y
// elsewhere, the attribute becomes Y alone. A relationship without a target list is not written.
cu_error_t *ManagedRelationship::setAttrTgts(RG *group, bool repl, bool wqt) {
  if (group == nullptr) return nullptr;
  Copy targets(ResBase::getPtr(MBRS, false, false));
  if (targets == nullptr) return nullptr;
  ResList outside;
  for (ResBase *target : *targets)
    if (!inside(target, group)) outside.push_back(target);
  return setAttrTgts(&outside, repl, wqt);
}

// The source is told to drop the relationship while the old targets are still in place, and to
// take it up again once the new list and its count are set. Changing the links before the first
// call would make it work on the wrong targets.
void ManagedRelationship::replaceTargets(ResList *targets) {
  Resource *source = MgdRelSrc;
  Copy former(ResBase::getPtr(MBRS, false, false));
  if (former != nullptr && source != nullptr) source->validRelationship(this, false);
  // Every old link goes before the new ones are added, so a target in both lists keeps its TGTS_OF
  // entry.
  if (former != nullptr)
    for (ResBase *target : *former) target->chgResinList(CHG_REMOVE, TGTS_OF, this, false);
  if (targets != nullptr)
    for (ResBase *target : *targets) target->chgResinList(CHG_ADD, TGTS_OF, this, false);
  setPtr(MBRS, targets, false, false);
  updMbrCnt();
  if (source != nullptr) source->validRelationship(this, true);
  // Retiring comes last: targets that were kept are linked again by now, and `former` still holds
  // the ones that were dropped.
  retire(former.get());
}

void ManagedRelationship::updTgts(ResList *targets) {
  traceInfo(1, "ManagedRelationship::updTgts %s", nameOf(this));
  sourceTreeChanged();
  // Null clears an existing target list; with no list there is nothing to clear.
  if (targets == nullptr && !hasPtr(MBRS)) return;
  // A walk copy never becomes a live list: the targets are taken as a plain list.
  replaceTargets(plainCopy(targets));
}

// Drops one target: the attribute is rewritten first, then both directions of the link are
// removed. The registry error is released, so the links change whatever the write returned. The
// source's changeTarget is called even if the target was not listed.
void ManagedRelationship::updTgt(ResBase *target, bool repl, bool wqt) {
  traceInfo(1, "ManagedRelationship::updTgt %s target %s", nameOf(this), nameOf(target));
  sourceTreeChanged();
  if (target == nullptr) return;
  Copy targets(ResBase::getPtr(MBRS, false, false));
  if (listed(targets.get(), target)) {
    ResList remaining;
    for (ResBase *kept : *targets)
      if (kept != target) remaining.push_back(kept);
    release(setAttrTgts(&remaining, repl, wqt));
    chgResinList(CHG_REMOVE, MBRS, target, false);
    target->chgResinList(CHG_REMOVE, TGTS_OF, this, false);
  }
  if (Resource *source = MgdRelSrc) source->changeTarget(this, target, false);
}

// Moves the relationship from one source to another; null only detaches it. The former source's
// tree is marked before the unlinking and the new one's after the linking, so both trees count as
// changed.
void ManagedRelationship::updSrc(Resource *source) {
  Resource *former = MgdRelSrc;
  if (source == former) return;
  if (former != nullptr) {
    markChanged(former->getRoot());
    former->chgResinList(CHG_REMOVE, SRC_OF, this, false);
    former->validRelationship(this, false);
  }
  setSource(source);
  // Asked only after SRC_OF and the source pointer have let go of the former source, as either
  // could still count as a reference.
  if (former != nullptr && former->notReferenced(false)) retiredResources().delRes(former, false);
  if (source == nullptr) return;
  source->chgResinList(CHG_ADD, SRC_OF, this, false);
  source->validRelationship(this, true);
  traceInfo(1, "ManagedRelationship::updSrc new source %s", nameOf(source));
  markChanged(source->getRoot());
}

// Drops all targets located on the node with a single registry write. With X on this node, Y on
// another and an equivalency E, the attribute becomes Y and E, and X is dropped. If no target is
// on the node, nothing is written or marked.
void ManagedRelationship::updByNode(Node *node, bool repl, bool wqt) {
  if (node == nullptr) return;
  Copy targets(ResBase::getPtr(MBRS, false, false));
  if (targets == nullptr) return;
  ResList remaining, dropped;
  for (ResBase *target : *targets) {
    // Only resources are located on a node.
    if (target->getKind() == RESOURCE && static_cast<Resource *>(target)->getNode() == node)
      dropped.push_back(target);
    else
      remaining.push_back(target);
  }
  if (dropped.empty()) return;
  release(setAttrTgts(&remaining, repl, wqt));
  Resource *source = MgdRelSrc;
  // As in replaceTargets, the source lets go of the relationship before its target list changes
  // and takes it up again afterwards.
  if (source != nullptr) source->validRelationship(this, false);
  for (ResBase *target : dropped) {
    chgResinList(CHG_REMOVE, MBRS, target, false);
    if (wqt) target->chgResinList(CHG_REMOVE, TGTS_OF, this, false);
  }
  if (source != nullptr) source->validRelationship(this, true);
  sourceTreeChanged();
}
