// A resource group: construction and destruction, changes of its definition, names and
// top-group names, the states the engine reports and what the group answers.
#include "daemon/model/RG.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "daemon/model/Equivalency.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/model/TreeLock.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

// Builds the group together with its tree root and standing resource. The handle is stored before
// the standing resource is made, because that resource is given the address of rsrcHndl. The group
// starts with two invalid marks, and setAllowedNode takes one off if it finds a node.
RG::RG(ModelHost &host, const zv_resource_handle_t *handle, const zv_resource_handle_t *allowedNodeHandle,
       const char *name, uint32_t memberLocation, uint32_t priority, wqt_opstate_t nominalState, ModelRcp *rcp,
       ResBase *allowedNode, const zv_array_t *excludedList, const zv_array_t *subscriptions)
    : ResBase(&host), RGNominalSt(nominalState), RGMbrLocation(memberLocation), RGPriority(priority) {
  setName(name);
  if (handle != nullptr) rsrcHndl = *handle;
  if (allowedNodeHandle != nullptr) RGAllowedNodeRH = *allowedNodeHandle;
  host.directory().enqueue(LISTRG, this);
  pRcp = rcp;
  if (rcp != nullptr) rcp->setpRG(this);
  setKind(RESGROUP);

  auto *root = new Root(&host, this);
  root->setName(name);
  host.directory().enqueue(LISTROOT, root);
  its_pRoot = root;

  auto *standing = new Resource(host, name, nullptr, &rsrcHndl, 0, nullptr, RESOURCE, nullptr, true, ORDEREDPOLICY,
                                nullptr, nullptr);
  standing->ResType = RES_TYPE_GROUP;
  its_RGToRsrc = standing;
  standing->setRsrcToRG(this);
  standing->setRG(this);
  standing->setRoot(root);

  // Two marks: no member (the group's own; its root carries the like mark) and no allowed
  // node, which the root is passed.
  its_InvalidCt = 1;
  // The container is set before incInvalidCnt runs, so that the second mark has a root to be
  // passed to.
  its_CountedIn = root;
  incInvalidCnt(1, false);

  its_Mandatory = 1;
  // RGAllowedNodes is still null, so the old list counts as empty: if nodes are found the count
  // goes from 2 to 1, otherwise it stays at 2.
  setAllowedNode(allowedNode != nullptr ? allowedNode : host.getDefaultEqu(), false);
  setExcludedList(excludedList);
  updExcludedNodes();
  setSubscription(subscriptions);
  setRGTopGroup(name);

  pMoveStatus = cu_new_sd_1(2);
  if (pMoveStatus == nullptr) throw dorv_rmf2v::RMOperError("RG::RG", __LINE__, __FILE__, "cu_new_sd_1", ENOMEM);
  pMoveStatus->elements[0].data_type = ZV_UINT32;
  pMoveStatus->elements[1].data_type = ZV_BINARY_PTR;
  const token_t none{};
  // The token starts as a zeroed binary, so that setRGMoveStatus has a value to free when it puts
  // in the first real one.
  pMoveStatus->elements[1].value.binary = cu_new_binary_1(&none, sizeof none);
  publishMoveStatus();
  takeOverTemporary();
}

RG::~RG() {
  traceInfo(1, "RG::~RG %s", nameOf(this));
  setPtr(ALLOWEDNODES, nullptr, false, false);
  // pRcp and the standing resource both point back at the group; the links are cleared so that
  // neither is left with a pointer to freed memory.
  if (pRcp != nullptr) pRcp->setpRG(nullptr);
  if (its_RGToRsrc != nullptr) its_RGToRsrc->setRsrcToRG(nullptr);
  host().directory().removeThis(LISTRG, this);
  std::free(RGTopGroup);
  if (RGExcludedList != nullptr) cu_free_array_1(ZV_RSRC_HANDLE_PTR_ARRAY, RGExcludedList);
  delete RGExcludedNodes;
  if (pMoveStatus != nullptr) cu_free_sd_1(pMoveStatus);
}

void RG::deleteMe(bool onKARVQ) {
  if (!isDeleted()) return;
  if (its_RGToRsrc != nullptr) its_RGToRsrc->deleteMe(false);
  ResBase::deleteMe(onKARVQ);
}

void RG::doWork(ResWork *work) {
  // RESET_SUBSCRIBER_EVENTBIT is the one reason acted on here; work with another reason is
  // ignored.
  if (work->getReason() != RESET_SUBSCRIBER_EVENTBIT) return;
  traceInfo(1, "RG::doWork -Calling resetSubscriberInitBit");
  resetSubscriberInitBit();
}

void RG::getTrees(ResList &trees, ResBase *pRes) {
  if (its_pRoot != nullptr) its_pRoot->getTrees(trees, this);
  // Duplicates are removed only when pRes is null; a call with an object leaves them in the list
  // for its caller.
  if (pRes == nullptr) dedupeTrees(trees);
}

// `locked` says that the caller already holds its_Lock. That is a std::mutex, which a thread must
// not lock a second time.
ResList *RG::getPtr(ObjChg_t type, bool locked, bool actual) {
  if (type != ALLOWEDNODES) return ResBase::getPtr(type, locked, actual);
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  return readList(RGAllowedNodes, actual);
}

void RG::setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) {
  if (type != ALLOWEDNODES) {
    ResBase::setPtr(type, ptr, locked, actual);
    return;
  }
  if (actual) return;
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  replaceList(RGAllowedNodes, ptr);
}

bool RG::hasPtr(ObjChg_t type) { return type == ALLOWEDNODES ? RGAllowedNodes != nullptr : ResBase::hasPtr(type); }

char *RG::getClassName() { return copyText("VEK.ResourceGroup", "RG::getClassName"); }

bool RG::notReferenced(bool locked) {
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  // The parent is read from the standing resource. The constructor and switchTree set a top
  // group's standing resource to the group itself, so a parent equal to this means there is none.
  const RG *parent = its_RGToRsrc != nullptr ? its_RGToRsrc->its_pRG : nullptr;
  if (parent != nullptr && parent != this) return false;
  return its_MbrRsrc == nullptr && itsSrcOfRel == nullptr && itsTgtOfRel == nullptr;
}

ResBase *RG::enclosingGroup() { return getParent(); }

void RG::treeChanged() { markChanged(its_pRoot); }

void RG::invalidateContainers() {
  for (RG *outer = getParent(); outer != nullptr; outer = outer->getParent())
    outer->setConfigValidity(RESGROUP, 160, true);
}

// Ownership of an allocated text passes to this method: it goes to pRcp or, without one, is freed
// here. RG_DYN_OPSTATE carries a number, so it must stay out of the free below.
void RG::publish(int32_t attributeId, zv_value_t value) {
  if (pRcp != nullptr) {
    pRcp->setDynAttrValue(attributeId, value);
    return;
  }
  if (attributeId == RG_DYN_TOPGROUP || attributeId == RG_DYN_CONFIGVALIDITY) std::free(value.text);
}

void RG::publishMoveStatus() {
  zv_value_t value{};
  // The value refers to the group's own pMoveStatus, which lives until the destructor;
  // setRGTopGroup, in contrast, makes a copy for each publication.
  value.sd = pMoveStatus;
  if (pRcp != nullptr) pRcp->setDynAttrValue(RG_DYN_MOVESTATUS, value);
}

void RG::changeRGObj(const zv_resource_handle_t *allowedNodeHandle, const char *name, uint32_t memberLocation,
                     uint32_t priority, wqt_opstate_t nominalState, const zv_array_t *excludedList,
                     const zv_array_t *subscriptions, ResBase *allowedNode) {
  traceInfo(1, "RG::changeRGObj RG %s modified changes are:", nameOf(this));
  traceInfo(1, "name= %s, locate=%d, priority=%d, state=%d, node=%s", name != nullptr ? name : "SAME", memberLocation,
            priority, nominalState, allowedNode != nullptr ? nameOf(allowedNode) : "DefaultEq");
  bool changed = false;
  if (name != nullptr) modifyName(name);
  // A handle that is passed counts as a change even if it equals the stored one, whereas the
  // numbers below are compared first. An allowed-node object that stays the same makes
  // setAllowedNode return early, but the tree is still marked changed.
  if (allowedNodeHandle != nullptr) {
    modifyAllowedNodeRH(allowedNodeHandle);
    setAllowedNode(allowedNode != nullptr ? allowedNode : host().getDefaultEqu(), false);
    changed = true;
  }
  if (nominalState != RGNominalSt) {
    RGNominalSt = nominalState;
    changed = true;
  }
  if (priority != RGPriority) {
    RGPriority = priority;
    changed = true;
  }
  if (memberLocation != RGMbrLocation) {
    RGMbrLocation = memberLocation;
    changed = true;
  }
  if (excludedList != nullptr) {
    setExcludedList(excludedList);
    updExcludedNodes();
    changed = true;
  }
  if (subscriptions != nullptr) {
    setSubscription(subscriptions);
    changed = true;
  }
  // A new definition clears the in-error state and its mark, even when nothing else differs. The
  // test keeps the mark from being taken off twice.
  if (getInError()) {
    setInError(false);
    decInvalidCnt(1, false);
  }
  if (changed) treeChanged();
}

void RG::modifyName(const char *name) {
  ResBase::modifyName(name);
  // Only the group at the head of a tree gives the tree its top-group name. If A holds B and B
  // holds C, renaming A reaches B and C, while renaming B changes just the group name its direct
  // members record.
  const bool base = its_pRoot != nullptr && its_pRoot->getBase() == this;
  if (base) setRGTopGroup(name);
  if (Copy members{getPtr(MBRS, false, false)}) {
    for (ResBase *member : *members) {
      auto *resource = static_cast<Resource *>(member);
      resource->chgRGName(name);
      if (!base) continue;
      if (RG *nested = resource->RsrcToRG()) {
        nested->setRGTopGroup(name);
        nested->setMbrRGsTopGroup(name);
      }
    }
  }
}

// Two copies are made: one stays in RGTopGroup, the other is given away to publish. Both exist
// before the old text is freed, so a name that points into the old text is still read in time.
void RG::setRGTopGroup(const char *name) {
  char *copy = copyText(name, "RG::setRGTopGroup");
  char *published = copyText(name, "RG::setRGTopGroup");
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    std::free(RGTopGroup);
    RGTopGroup = copy;
  }
  zv_value_t value{};
  value.text = published;
  publish(RG_DYN_TOPGROUP, value);
}

void RG::setMbrRGsTopGroup(const char *name) {
  Copy members(getPtr(MBRS, false, false));
  if (members == nullptr) return;
  for (ResBase *member : *members) {
    // A member that is no group gives null and ends the descent there; a nested group is renamed
    // before the groups inside it.
    if (auto *nested = static_cast<RG *>(member->nestedGroup())) {
      nested->setRGTopGroup(name);
      nested->setMbrRGsTopGroup(name);
    }
  }
}

// The text is copied into a string under the lock, because setRGTopGroup frees the old buffer and
// a bare pointer could then dangle.
std::string RG::getRGTopGroup() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return RGTopGroup != nullptr ? RGTopGroup : "";
}

void RG::setRGState(wqt_opstate_t state) {
  RGState = state;
  // The root is told only by the base of its tree; a nested group just stores and publishes its
  // state.
  if (Root *root = getRoot(); root != nullptr && root->getBase() == this) root->baseStateReported(state);
  zv_value_t value{};
  value.u32 = state;
  publish(RG_DYN_OPSTATE, value);
}

void RG::setRGMoveStatus(uint32_t status, const token_t &token) {
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    pMoveStatus->elements[0].value.u32 = status;
    // The old binary is freed before its pointer is overwritten, since nothing else would free it.
    cu_free_value_1(ZV_BINARY_PTR, &pMoveStatus->elements[1].value);
    pMoveStatus->elements[1].value.binary = cu_new_binary_1(&token, sizeof token);
  }
  publishMoveStatus();
}

RGAttr_t RG::getAttr() {
  RGAttr_t attr;
  attr.ManualMode = RGManualMode;
  attr.MemberLocation = RGMbrLocation;
  attr.Priority = RGPriority;
  attr.NominalState = RGNominalSt;
  return attr;
}

ResList *RG::getRelationships() { return its_RGToRsrc != nullptr ? its_RGToRsrc->getPtr(SRC_OF, false, false) : nullptr; }

Resource *RG::getRGToRsrc(bool internalIsNull) {
  Resource *standing = its_RGToRsrc;
  if (standing != nullptr && internalIsNull && standing->isTOLVAObj()) return nullptr;
  return standing;
}

void RG::setRGToRsrc(Resource *resource) { its_RGToRsrc = resource; }

ResBase *RG::getAllowedNode() { return RGAllowedNode; }

zv_resource_handle_t RG::getAllowedNodeRH() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return RGAllowedNodeRH;
}

// Changes the stored handle alone; the allowed-node object and the node list follow through
// setAllowedNode. Null stores an all-zero handle.
void RG::modifyAllowedNodeRH(const zv_resource_handle_t *handle) {
  std::lock_guard<std::mutex> guard(its_Lock);
  RGAllowedNodeRH = handle != nullptr ? *handle : zv_resource_handle_t{};
}

ResList *RG::getAllowedNodes() { return getPtr(ALLOWEDNODES, false, false); }

bool RG::isValid() {
  const bool valid = ResBase::isValid(its_pRoot);
  traceInfo(1, "RG::isValid called. this=0x%p. valid=%d", static_cast<void *>(this), valid);
  return valid;
}

bool RG::MbrRsrcExist() {
  Copy members(getPtr(MBRS, false, false));
  if (members == nullptr) return false;
  for (ResBase *member : *members) {
    auto *nested = static_cast<RG *>(member->nestedGroup());
    // A member that is no group settles the answer at once, a nested group only if it holds such a
    // member itself. A group whose one member is an empty group therefore gives false.
    if (nested == nullptr || nested->MbrRsrcExist()) return true;
  }
  return false;
}
