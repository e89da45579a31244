// A member resource: construction and destruction, changes of its definition, its class
// and type, node lists, constituents, and what it answers.
#include "daemon/model/Resource.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Root.h"
#include "daemon/model/TreeLock.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

// Builds and tears down a member resource, applies changes to its definition, class and type, and
// answers questions about its lists, trees and references. Its name, class, type and list fields
// are changed mostly under its_Lock, and calls to groups, the tree or the worker follow once that
// lock is released. A new type can raise an invalid mark and schedule a constituent query, which
// comes back through doWork on the worker. Node and constituent lists go out as copies with
// deleted nodes filtered out, and a list left with nothing in it is reported as null. The
// destructor undoes the links that nodes, control point, group and directory hold to the resource.
Resource::Resource(ModelHost &host, const char *rgName, const zv_resource_handle_t *mgdrh,
                   const zv_resource_handle_t *rsrcHandle, unsigned mandatory, ClassInfo *classInfo, ResKind kind,
                   ModelRcp *rcp, bool internal, ResSelPolicy policy, const zv_array_t *, const zv_array_t *subscriptions)
    : ResBase(&host), itsMgdRsrc(mgdrh != nullptr ? true : internal) {
  setKind(kind);
  its_Valid = true;  // no mark yet
  setTOLVAObj(internal);
  if (rsrcHandle != nullptr) rsrcHndl = *rsrcHandle;
  pRcp = rcp;
  if (rcp != nullptr) rcp->setpRsrc(this);
  if (mgdrh != nullptr) MgdResHndl = *mgdrh;
  ResRGName = copyText(rgName, "Resource::Resource");
  its_Mandatory = mandatory;
  its_Policy = policy;
  if (subscriptions != nullptr) setSubscription(subscriptions);
  setpClsInfo(classInfo);
  // Without a class the resource counts as unable to move, so both move states start as not
  // supported; only a class that supports moves starts them as unknown.
  const bool moves = classInfo != nullptr && classInfo->getSupportsMove();
  ResMoveState = ReportedMoveState = moves ? ZV_MOVESTATE_UNKNOWN : ZV_MOVESTATE_NOTSUPPORTED;
  traceInfo(1, "Resource::Resource Class-%s MoveState:%d", ResClsName != nullptr ? ResClsName : "", ResMoveState);
  // Lookups on other threads see the resource only once its handles are set.
  if (internal) return;
  // An internal resource has returned by now and stays out of LISTMGDRSRC until chgMgdRes turns it
  // into a managed one.
  host.directory().enqueue(LISTMGDRSRC, this);
  takeOverTemporary();
}

Resource::~Resource() {
  std::free(ResRGName);
  std::free(ResClsName);
  // The list is detached from the field before the walk, so a call made from here finds no node
  // list on the dying resource; the unique_ptr frees it at the end.
  std::unique_ptr<ResList> nodes(nodeList);
  nodeList = nullptr;
  if (nodes != nullptr)
    for (ResBase *node : *nodes)
      if (!static_cast<Node *>(node)->getNodeDeletion()) node->chgResinList(CHG_REMOVE, RESOURCES, this, false);
  if (ResNode != nullptr) ResNode->chgResinList(CHG_REMOVE, RESOURCES, this, false);
  delete moveFromNodes;
  if (pRcp != nullptr) pRcp->setpRsrc(nullptr);
  // The group's link is cleared only while it still names this resource; if another resource
  // stands for the group by now, that link must survive.
  if (its_RsrcToRG != nullptr && its_RsrcToRG->getRGToRsrc(false) == this) its_RsrcToRG->setRGToRsrc(nullptr);
  host().directory().removeThis(LISTMGDRSRC, this);
  delete[] its_Support;
}

void Resource::getShareCounts(unsigned &count, classIdShrCnt *&counts) {
  if (pResClass == nullptr) {
    ResBase::getShareCounts(count, counts);
    return;
  }
  uint32_t n = 0;
  pResClass->getShareCounts(n, counts);
  count = n;
}

wqt_resource_class_id_t Resource::getClassId() {
  return pResClass != nullptr ? pResClass->getClassId() : ResBase::getClassId();
}

char *Resource::getClassName() {
  return copyText(ResClsName != nullptr ? ResClsName : "Unknown", "Resource::getClassName");
}

// Copies under the lock because setpClsInfo frees the old name when the class changes.
std::size_t Resource::copyClassName(char *text, std::size_t room) {
  std::lock_guard<std::mutex> guard(its_Lock);
  return copyCut(ResClsName != nullptr ? ResClsName : "Unknown", text, room);
}

void Resource::doWork(ResWork *work) {
  switch (work->getReason()) {
    case AGGREGATE_RSRC: {
      const zv_resource_handle_t &h = rsrcHndl;
      char select[128];
      // The precisions pad with zeros, so a class id of 2 is written 0x0002. With four digits for
      // the first two fields and eight for each id the text is 78 characters, which fits the
      // buffer.
      std::snprintf(select, sizeof select,
                    "AggregateResource==\"0x%4.4lx 0x%4.4lx 0x%8.8lx 0x%8.8lx 0x%8.8lx 0x%8.8lx\"",
                    static_cast<unsigned long>(h.header), static_cast<unsigned long>(h.class_id),
                    static_cast<unsigned long>(h.id[0]), static_cast<unsigned long>(h.id[1]),
                    static_cast<unsigned long>(h.id[2]), static_cast<unsigned long>(h.id[3]));
      host().regRsrcListBySlct(select, ResClsName, this, true);
      break;
    }
    case RESET_SUBSCRIBER_EVENTBIT:
      resetSubscriberInitBit();
      break;
    default:
      break;
  }
}

// Collects the trees the resource touches. pRes is the object the walk came from, and the tests
// against it keep the walk from turning straight back to its group or aggregate. Nested calls pass
// a non-null pRes and may leave duplicates; only the outermost call, with null, removes them.
void Resource::getTrees(ResList &trees, ResBase *pRes) {
  if (its_pRG == nullptr || its_pRG == pRes)
    visitTrees(trees, this, EQUIVS, this, pRes);
  else if (its_pRoot != nullptr)
    its_pRoot->getTrees(trees, this);
  if (its_pAggr != nullptr && its_pAggr != pRes) its_pAggr->getTrees(trees, this);
  if (its_pRG == nullptr) visitTrees(trees, this, TGTS_OF, nullptr, nullptr);
  if (pRes == nullptr) dedupeTrees(trees);
}

// With locked true the caller already holds its_Lock, a plain mutex that must not be taken twice.
// An actual read returns the list unfiltered; otherwise the caller gets a copy to delete, so
// filtering it leaves the member untouched.
ResList *Resource::getPtr(ObjChg_t type, bool locked, bool actual) {
  if (type != NODELIST && type != MOVEFROMNODES) return ResBase::getPtr(type, locked, actual);
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  ResList *list = readList(type == NODELIST ? nodeList : moveFromNodes, actual);
  if (type != NODELIST || actual || list == nullptr) return list;
  for (auto it = list->begin(); it != list->end();) {
    // The iterator moves on before release takes the node out of the copy.
    ResBase *node = *it++;
    if (!static_cast<Node *>(node)->getNodeDeletion()) continue;
    traceInfo(2, "Resource::getPtr(NODELIST) ignore %p", static_cast<void *>(node));
    list->release(node);
  }
  // If both of two nodes are marked deleted, the answer is null, although hasPtr(NODELIST) still
  // says true because it looks at the stored list.
  if (!list->empty()) return list;
  delete list;
  return nullptr;
}

void Resource::setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) {
  if (type != NODELIST && type != MOVEFROMNODES) {
    ResBase::setPtr(type, ptr, locked, actual);
    return;
  }
  if (actual) return;
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  replaceList(type == NODELIST ? nodeList : moveFromNodes, ptr);
}

bool Resource::hasPtr(ObjChg_t type) {
  if (type == NODELIST) return nodeList != nullptr;
  if (type == MOVEFROMNODES) return moveFromNodes != nullptr;
  return ResBase::hasPtr(type);
}

namespace {

bool referenced(ResBase *object) {
  return object->hasPtr(TGTS_OF) || object->hasPtr(SRC_OF) || object->hasPtr(EQUIVS);
}

}  // namespace

// True means nothing keeps the resource in the model. The tests run in order and the first that
// applies decides, so a deleted resource that is still referenced stays.
bool Resource::notReferenced(bool locked) {
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  // A resource that stands for a group stays while it does.
  if (its_RsrcToRG != nullptr) return false;
  if (ResType != WQT_TYPE_FIXED && ResType != WQT_TYPE_FLOATING && ResType != WQT_TYPE_CONCURRENT) return true;
  if (referenced(this)) return false;
  if (isDeleted()) return true;
  // For a fixed resource with an aggregate, the aggregate decides: it keeps the resource while it
  // is referenced or managed, a virtual one included.
  if (ResType == WQT_TYPE_FIXED && its_pAggr != nullptr)
    return !(referenced(its_pAggr) || its_pAggr->isMgdRes(false));
  // An unmanaged resource is kept by its constituents: one that is referenced or managed is
  // enough.
  if (!itsMgdRsrc) {
    if (its_MbrRsrc != nullptr)
      for (ResBase *constituent : *its_MbrRsrc)
        if (referenced(constituent) || static_cast<Resource *>(constituent)->isMgdRes(false)) return false;
    return true;
  }
  return false;
}

ResBase *Resource::nestedGroup() { return its_RsrcToRG; }
ResBase *Resource::aggregateObject() { return its_pAggr; }
ResBase *Resource::fixedNode() { return ResType == WQT_TYPE_FIXED ? ResNode : nullptr; }

// Clears the node only if it is still the one leaving, so a node set since then is kept.
void Resource::forgetFixedNode(ResBase *node) {
  std::lock_guard<std::mutex> guard(its_Lock);
  if (ResNode == node) ResNode = nullptr;
}

void Resource::treeChanged() { markChanged(its_pRoot); }

bool Resource::changeRsrcObj(const zv_resource_handle_t *, const char *rgName, unsigned mandatory, RG *group,
                             ResSelPolicy policy, const zv_array_t *, const zv_array_t *subscriptions, ResBase *) {
  traceInfo(1, "Resource::changeRsrcObj Resource %s modified, changes are:", nameOf(this));
  bool changed = false;
  // A move needs both the name and the group; either one alone changes neither.
  const bool moved = rgName != nullptr && group != nullptr;
  if (moved) {
    char *copy = copyText(rgName, "Resource::changeRsrcObj");
    {
      std::lock_guard<std::mutex> guard(its_Lock);
      std::free(ResRGName);
      ResRGName = copy;
    }
    switchRG(group);
    changed = true;
  }
  if (mandatory != its_Mandatory) {
    its_Mandatory = mandatory;
    // A resource that stands for a nested group hands the new mandatory value on to that group.
    if (its_RsrcToRG != nullptr) its_RsrcToRG->chgAttr(mandatory);
    changed = true;
  }
  if (policy != its_Policy) {
    its_Policy = policy;
    changed = true;
  }
  // A given subscription array counts as a change without being compared with the old one.
  if (subscriptions != nullptr) {
    setSubscription(subscriptions);
    changed = true;
  }
  // A definition that applies ends the error state and takes back the one mark it held in the
  // invalid count. This alone does not count as a change.
  if (getInError()) {
    setInError(false);
    decInvalidCnt(1, false);
  }
  if (changed) treeChanged();
  traceInfo(1, "RG= %s, resource= %s", moved ? "changed" : "SAME", changed ? "changed" : "SAME");
  return changed;
}

void Resource::chgMgdRes(const zv_resource_handle_t *mgdrh, unsigned mandatory, ResSelPolicy policy,
                         const zv_array_t *, const zv_array_t *subscriptions, ModelRcp *rcp) {
  if (!isTOLVAObj()) return;
  host().directory().enqueue(LISTMGDRSRC, this);
  setTOLVAObj(false);
  itsMgdRsrc = true;
  MgdResHndl = mgdrh != nullptr ? *mgdrh : zv_resource_handle_t{};
  pRcp = rcp;
  if (rcp != nullptr) rcp->setpRsrc(this);
  its_Mandatory = mandatory;
  its_Policy = policy;
  if (subscriptions != nullptr) setSubscription(subscriptions);
}

// Makes the resource virtual again. itsMgdRsrc stays set, so afterwards isMgdRes(false) answers
// true and isMgdRes(true) false.
void Resource::chgMgdRes() {
  if (isTOLVAObj()) return;
  host().directory().removeThis(LISTMGDRSRC, this);
  setTOLVAObj(true);
  if (pRcp != nullptr) pRcp->setpRsrc(nullptr);
  pRcp = nullptr;
}

bool Resource::isMgdRes(bool excludeVirtual) { return itsMgdRsrc && !(excludeVirtual && isTOLVAObj()); }

// A null handle replaces only the control point; the managed flag and the stored handle stay as
// they are.
void Resource::setpRcp(ModelRcp *rcp, const zv_resource_handle_t *mgdrh) {
  pRcp = rcp;
  if (mgdrh == nullptr) return;
  MgdResHndl = *mgdrh;
  itsMgdRsrc = true;
}

void Resource::setpClsInfo(ClassInfo *classInfo) {
  char *name = copyText(classInfo != nullptr ? classInfo->getClsName() : nullptr, "Resource::setpClsInfo");
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    pResClass = classInfo;
    std::free(ResClsName);
    ResClsName = name;
  }
  // Must follow the swap above, since the support entries are built from the new class record.
  buildSupport();
}

void Resource::setType(uint32_t type) {
  bool query = false;
  bool countedBefore, countedAfter;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    // Both answers are taken under the same lock as the type change, so the comparison below
    // reflects this change alone.
    countedBefore = countsAsMember(this);
    ResType = type;
    countedAfter = countsAsMember(this);
    // its_HasConstInfo makes the query a one-time step: going from floating to fixed and back to
    // floating does not schedule it again.
    if ((type == WQT_TYPE_FLOATING || type == WQT_TYPE_CONCURRENT) && pResClass != nullptr &&
        pResClass->hasAggregate() && !its_HasConstInfo) {
      its_HasConstInfo = true;
      query = true;
    }
  }
  // The holders that count the resource by its constituents from now on learn of it.
  if (countedBefore != countedAfter) {
    ModelLock guard(its_Lock, false);
    constituentsChanged(countedAfter);
  }
  if (!query) return;
  {
    ModelLock guard(its_Lock, false);
    // The mark is given only while there is no constituent, and before the query is scheduled, so
    // that a first constituent found by the query meets a mark already in place. The lock is held,
    // hence the true passed to incInvalidCnt.
    if (its_MbrCnt.load() == 0) {
      its_AwaitsConstituent = true;
      incInvalidCnt(1, true);
    }
  }
  host().scheduleWork(new ResWork(this, AGGREGATE_RSRC));
}

// Unknown ids are skipped. With only node 1 known, ids 1 and 9 give a list of one node, and id 9
// alone gives null. The caller owns the list.
ResList *Resource::nodesOf(const uint64_t *nodeIds, uint32_t count) {
  if (nodeIds == nullptr || count == 0) return nullptr;
  const std::vector<ResBase *> nodes = host().directory().snapshot(LISTNODE);
  auto *list = new ResList;
  for (uint32_t i = 0; i < count; ++i) {
    ResBase *found = nullptr;
    for (ResBase *node : nodes)
      if (static_cast<Node *>(node)->getNodeID() == nodeIds[i]) found = node;
    if (found != nullptr) list->push_back(found);
  }
  if (!list->empty()) return list;
  delete list;
  return nullptr;
}

void Resource::setNodeList(const uint64_t *nodeIds, uint32_t count) {
  if (nodeIds == nullptr || count == 0) return;
  ResList *nodes = nodesOf(nodeIds, count);
  std::lock_guard<std::mutex> guard(its_Lock);
  // Counts the ids given, not the nodes found: ids 1 and 9 with only node 1 known store 2 beside a
  // list of one.
  its_NodeIDCnt = count;
  if (nodes != nullptr) replaceList(nodeList, nodes);
}

void Resource::setMoveFromNodes(const uint64_t *nodeIds, uint32_t count) {
  if (nodeIds == nullptr || count == 0) return;
  ResList *nodes = nodesOf(nodeIds, count);
  std::lock_guard<std::mutex> guard(its_Lock);
  its_NodeIDCnt = count;
  if (nodes != nullptr) replaceList(moveFromNodes, nodes);
}

void Resource::forgetNode(Node *node) {
  std::lock_guard<std::mutex> guard(its_Lock);
  for (ResList **list : {&nodeList, &moveFromNodes}) {
    if (*list == nullptr) continue;
    (*list)->remove(node);
    // An emptied list is dropped, because hasPtr takes a non-null pointer to mean that there are
    // nodes.
    if ((*list)->empty()) {
      delete *list;
      *list = nullptr;
    }
  }
}

// Filters a copy of MBRS, so the stored list keeps every constituent. One without a fixed node is
// never filtered out.
ResList *Resource::getConstituents() {
  ResList *constituents = getPtr(MBRS, false, false);
  if (constituents == nullptr) return nullptr;
  for (auto it = constituents->begin(); it != constituents->end();) {
    ResBase *constituent = *it++;
    auto *node = static_cast<Node *>(constituent->fixedNode());
    if (node != nullptr && node->getNodeDeletion()) constituents->release(constituent);
  }
  if (!constituents->empty()) return constituents;
  delete constituents;
  return nullptr;
}

ResList *Resource::getAllConstituents() { return getPtr(MBRS, false, false); }

void Resource::modifyConstituents(Resource *constituent, Act act) {
  if (act == ADD && constituent != nullptr) chgResinList(CHG_ADD, MBRS, constituent, false);
}

void Resource::setOnlineTO(uint32_t seconds) {
  std::lock_guard<std::mutex> guard(its_Lock);
  // One value serves both time-outs: after setOnlineTO(30), getOnlineTO and getPendingTO both
  // answer 30.
  itsTimeOut = itsPendingTO = seconds;
  itHasOnlineTimeout = true;
}

void Resource::setAwait(bool await) {
  std::lock_guard<std::mutex> guard(its_Lock);
  its_AwaitValidation = await;
}

void Resource::setRegistered(bool registered) {
  std::lock_guard<std::mutex> guard(its_Lock);
  its_Registered = registered;
}

bool Resource::getRegistered() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_Registered;
}

// Returns a strdup copy that the caller releases with free, or null without a name. It is made
// under the lock because changeRsrcObj frees the old text when the resource moves.
char *Resource::getRGName(bool) {
  std::lock_guard<std::mutex> guard(its_Lock);
  return ResRGName != nullptr ? strdup(ResRGName) : nullptr;
}
