// The members of an equivalency: one member added or removed as observed, the fixed
// members of a node that goes away, members found by the selection, and the static
// Membership attribute written back inside the open registry update.
#include <cstdlib>
#include <memory>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The id of VEK.Equivalency's Membership attribute.
constexpr int32_t MEMBERSHIP_ATTR = 4;

}  // namespace

// Builds an array that borrows the members' handles, so it is good only while the members live. An
// empty list gives the shared empty array, which the caller must not free.
zv_array_t *Equivalency::bldArray(const ResList *members) {
  if (members == nullptr || members->empty()) return cu_ptr_empty_array_1;
  zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(members->size()));
  if (array == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
  uint32_t i = 0;
  for (ResBase *member : *members) array->elements[i++].handle = member->getRsrcHndl();
  return array;
}

// A selection's members follow from its string, so they are not written as static ones. Whether to
// go on is decided by `allowed`, not by the error: a refusal returns whatever permission gave,
// null included.
cu_error_t *Equivalency::setAttrMbrs(const ResList *members, bool repl, bool wqt) {
  if (isTOLVAObj() || isSelect()) return nullptr;
  traceInfo(1, "Equivalency::setAttrMbrs %s members %zu", nameOf(this), members != nullptr ? members->size() : 0);
  bool allowed = false;
  cu_error_t *error = permission(host(), repl, wqt, "Equivalency::setAttrMbrs", allowed);
  if (!allowed) return error;
  zv_array_t *array = bldArray(members);
  rm_attribute_value_t value{};
  value.attribute_id = MEMBERSHIP_ATTR;
  value.data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  value.value.array = array;
  error = chgRow(REG_EQUIVALENCY, getRsrcHndl(), value, wqt, "Equivalency::setAttrMbrs");
  // The elements point at the members' own handles: only the block is ours.
  if (array != cu_ptr_empty_array_1) std::free(array);
  return error;
}

// Groups that already name this equivalency are handed it again, which is how they learn that its
// members changed.
void Equivalency::tellGroups(const ResList *groups) {
  if (groups == nullptr) return;
  for (ResBase *group : *groups) static_cast<RG *>(group)->setAllowedNode(this, true);
}

void Equivalency::reportMembers() {
  if (ModelRcp *rcp = getpRcp()) rcp->membersChanged();
}

// An equivalency is in no tree through this path itself: the trees marked are those of the sources
// whose relationships have it as a target.
void Equivalency::markRelationshipTrees() {
  Copy relationships(copyOf(TGTS_OF));
  if (relationships == nullptr) return;
  for (ResBase *relationship : *relationships) static_cast<ManagedRelationship *>(relationship)->sourceTreeChanged();
}

// Adding a present member or removing an absent one leaves `changed` false: groups and registry
// are then skipped, but the report and the tree marks still go out.
void Equivalency::updMbr(chgd_t chg, ResBase *member, bool repl, bool wqt) {
  if (member == nullptr) return;
  traceInfo(1, "Equivalency::updMbr %s: %s of %s", nameOf(this), getChgName(chg), nameOf(member));
  const bool adding = chg == CHG_ADD;
  const bool changed = chgResinList(chg, MBRS, member, false);
  if (changed) {
    // The member's reverse link follows, so that it never names an equivalency it left.
    member->chgResinList(adding ? CHG_ADD : CHG_DELETE, EQUIVS, this, false);
  } else if (chg == CHG_DELETE) {
    // A resource to remove that was not a member may have been listed as invalid, so both of those
    // links are dropped instead.
    chgResinList(CHG_DELETE, INVALID_RES, member, false);
    member->chgResinList(CHG_DELETE, EQUIV_INVALID_RES, this, false);
  }
  if (changed) {
    Copy groups(copyOf(RG_ALLOWEDNODES));
    tellGroups(groups.get());
    if (!isTOLVAObj()) {
      // Copied after the change, so the row gets the new state: {A, B} less A writes {B}. An error
      // is released and the model keeps its change.
      Copy members(ResBase::getPtr(MBRS, false, false));
      if (cu_error_t *error = setAttrMbrs(members.get(), repl, wqt)) cu_rel_error_1(error);
    }
  }
  reportMembers();
  markRelationshipTrees();
}

// Drops the members fixed to the node with one registry write for all of them. If two of five
// members are fixed there, the row is written once, with three.
void Equivalency::updByNode(Node *node, bool repl, bool) {
  if (node == nullptr) return;
  traceInfo(1, "Equivalency::updByNode %s node %s", nameOf(this), nameOf(node));
  bool changed = false;
  if (Copy members{ResBase::getPtr(MBRS, false, false)}) {
    bool dropped = false;
    for (ResBase *member : *members) {
      // Members that are not fixed, or are fixed to another node, stay.
      if (member->getResType() != WQT_TYPE_FIXED || member->fixedNode() != node) continue;
      if (!chgResinList(CHG_DELETE, MBRS, member, false)) continue;
      member->chgResinList(CHG_DELETE, EQUIVS, this, false);
      dropped = true;
    }
    if (dropped) {
      // Read again because the first copy still holds the dropped members.
      Copy remaining(ResBase::getPtr(MBRS, false, false));
      if (cu_error_t *error = setAttrMbrs(remaining.get(), repl, true)) cu_rel_error_1(error);
      updMbrCnt();
      changed = true;
    }
  }
  // Invalid resources of the node stay listed; they only make the change worth reporting.
  if (Copy invalid{copyOf(INVALID_RES)})
    for (ResBase *member : *invalid)
      if (member->getResType() == WQT_TYPE_FIXED && member->fixedNode() == node) changed = true;
  // The groups are told even when no member was dropped, hence before the early return.
  Copy groups(copyOf(RG_ALLOWEDNODES));
  tellGroups(groups.get());
  if (!changed) return;
  reportMembers();
  markRelationshipTrees();
}

// Takes in a resource found by the selection. One that fails the check is not linked as a member,
// yet the report and the tree marks follow all the same.
void Equivalency::ResDef(ResBase *resource) {
  if (resource == nullptr) return;
  if (verifyDynamicSelectRes(resource)) {
    // The reverse link is made only for a real addition, so a resource reported twice is linked
    // once.
    if (chgResinList(CHG_ADD, MBRS, resource, false)) resource->chgResinList(CHG_ADD, EQUIVS, this, false);
    Copy groups(copyOf(RG_ALLOWEDNODES));
    tellGroups(groups.get());
  }
  reportMembers();
  markRelationshipTrees();
}

// Accepts a resource of the member class that the directory does not know as a managed one. A
// refused resource is linked as invalid from both sides, until updMbr removes it or
// clearInvalidMembers empties the list.
bool Equivalency::verifyDynamicSelectRes(ResBase *resource) {
  traceInfo(1, "verifyDynamicSelectRes entered");
  const std::string memberClass = getMbrClass();
  ObjectDirectory &directory = host().directory();
  ClassInfo *info = directory.findClassByName(memberClass.c_str());
  const zv_resource_handle_t *handle = resource->getRsrcHndl();
  // Only the low 16 bits are compared: 0x00050081 would match class id 0x0081. The null test comes
  // first because an unknown class has no info to ask.
  bool valid = info != nullptr && (cu_get_resource_class_id_1(handle) & 0xffff) == info->getClassId();
  if (valid) {
    ResBase *known = directory.findRsrcByRH(LISTMGDRSRC, handle);
    // A handle the directory does not know, or knows as something other than a resource, passes.
    valid = known == nullptr || known->getKind() != RESOURCE || !static_cast<Resource *>(known)->isMgdRes(true);
  }
  if (!valid) {
    traceInfo(1, "verifyDynamicSelectRes:Invalid Equivalency Resource .. %s", nameOf(resource));
    chgResinList(CHG_ADD, INVALID_RES, resource, false);
    resource->chgResinList(CHG_ADD, EQUIV_INVALID_RES, this, false);
  }
  traceInfo(1, "verifyEquSelectRes leaving");
  return valid;
}
