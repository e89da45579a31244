// A group's allowed nodes: the node or the members of the equivalency of nodes it is
// allowed on, narrowed along collocated containing groups for the verdict, the reasons of
// an empty list, the group's mark for it, and the moves of groups between trees.
#include <algorithm>
#include <memory>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The id of VEK.ResourceGroup's AllowedNode attribute.
constexpr int32_t ALLOWED_NODE_ATTR = 5;
// The engine's mask bit of a change of the allowed-node attributes.
constexpr long ALLOWED_NODE_CHANGED = 0x200;

// The nodes of an allowed-node equivalency's members (other members are no nodes).
ResList *nodesOf(const ResList *members) {
  // An empty result is returned as null, never as an empty list, because setAllowedNode and
  // addAllowedNode take a null pointer as the sign of having no nodes.
  if (members == nullptr) return nullptr;
  auto *nodes = new ResList;
  for (ResBase *member : *members)
    if (member->getKind() == NODE) nodes->push_back(member);
  if (nodes->empty()) {
    delete nodes;
    return nullptr;
  }
  return nodes;
}

}  // namespace

cu_error_t *RG::altNodeAttr(bool repl, bool wqt) {
  bool allowed = false;
  // permission decides through `allowed` whether the change goes ahead; if not, its error is
  // returned and neither the row nor the group is touched.
  cu_error_t *error = permission(host(), repl, wqt, "RG::altNodeAttr", allowed);
  if (!allowed) return error;
  rm_attribute_value_t value{};
  value.attribute_id = ALLOWED_NODE_ATTR;
  value.data_type = ZV_RSRC_HANDLE_PTR;
  value.value.handle = const_cast<zv_resource_handle_t *>(cu_ptr_invld_rsrc_hndl_1);
  error = chgRow(REG_RESOURCE_GROUP, getRsrcHndl(), value, wqt, "RG::altNodeAttr");
  modifyAllowedNodeRH(cu_ptr_invld_rsrc_hndl_1);
  // The bit is set before the work is queued, so that it is already there when the work runs.
  // Without an engine queue only the bit remains.
  setModified(ALLOWED_NODE_CHANGED);
  if (EngineQueue *queue = engineQueue()) queue->enqueue(new ResWork(this, MODIFY_ATTRIBUTES), false);
  return error;
}

// Passing true for `modified` gets the unchanged object past the early return, so its nodes are
// worked out again.
void RG::setAllowedNode() { setAllowedNode(RGAllowedNode, true); }

void RG::setEquAN(Equivalency *equivalency) {
  pEquAN = equivalency;
  if (equivalency == nullptr) traceInfo(1, "RG::setEquAN - pEquAN set to NULL ");
}

void RG::setAllowedNode(ResBase *pRes, bool modified) {
  ResBase *const previous = RGAllowedNode;
  // A null pRes is let through even if there was none before: a new group without an allowed node
  // still has to get its reason 155.
  if (pRes != nullptr && pRes == previous && !modified) return;
  // A report of an equivalency the group is no longer allowed on comes too late.
  if (modified && pRes != previous) return;
  RGAllowedNode = pRes;
  // The equivalency the group leaves forgets it, and the group it: nothing refers to it after.
  if (previous != nullptr && previous != pRes && previous->getKind() == EQUIVALENCY) {
    previous->chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, this, false);
    if (pEquAN == previous) setEquAN(nullptr);
  }

  // The old nodes are fetched before setPtr replaces the list. They are taken off first, and one
  // that stays allowed is added again further down.
  Copy old(getPtr(ALLOWEDNODES, false, false));
  const bool oldEmpty = old == nullptr;
  if (old != nullptr) chgList(CHG_REMOVE, RG_ALLOWEDNODES, old.get(), false);

  ResList *nodes = nullptr;
  if (pRes == nullptr) {
    traceInfo(1, "RG::setAllowedNode - setting allowed node to NULL and RG invalid");
  } else if (pRes->getKind() == NODE) {
    nodes = new ResList;
    nodes->push_back(pRes);
  } else if (pRes->getKind() == EQUIVALENCY) {
    auto *equivalency = static_cast<Equivalency *>(pRes);
    // The member list is read in place (`actual`), so the lock must last until nodesOf has copied
    // the nodes out of it.
    equivalency->lockMbrs(true);
    // With `modified` the group was entered in the equivalency's list when it was first set, so it
    // is not added again.
    if (!modified) equivalency->chgResinList(CHG_ADD, RG_ALLOWEDNODES, this, true);
    nodes = nodesOf(equivalency->ResBase::getPtr(MBRS, true, true));
    equivalency->lockMbrs(false);
    setEquAN(equivalency);
  }
  const bool newEmpty = nodes == nullptr;
  if (nodes != nullptr) {
    for (ResBase *node : *nodes) node->chgResinList(CHG_ADD, RG_ALLOWEDNODES, this, false);
    traceInfo(1, "RG::setAllowedNode Node list size %zu", nodes->size());
  } else {
    traceInfo(1, "RG::setAllowedNode Node list empty");
  }
  setPtr(ALLOWEDNODES, nodes, false, false);

  if (newEmpty) {
    setConfigValidity(RESGROUP, 155, true);
    invalidateContainers();
  } else {
    setConfigValidity(RESGROUP, 155, false);
  }
  // A node must also be allowed in each containing group whose member location is 1. With A, B, C
  // here, A, B in the parent and only C in the group around it, A and B remain after the first
  // step and none after the second, which sets reason 156. RGAllowedNodes itself keeps A, B and C.
  if (pRes != nullptr) {
    // Narrowing along collocated containing groups: a verdict on a copy only.
    Copy narrowed(getPtr(ALLOWEDNODES, false, false));
    if (narrowed != nullptr) {
      for (RG *outer = getParent(); outer != nullptr && !narrowed->empty(); outer = outer->getParent()) {
        // A containing group with another location does not narrow the list, but the walk goes on
        // to those outside it.
        if (outer->getMbrLoc() != 1) continue;
        Copy outerNodes(outer->getPtr(ALLOWEDNODES, false, false));
        for (auto it = narrowed->begin(); it != narrowed->end();) {
          // The iterator moves on before release takes the node out of the list, as it could not
          // be advanced from a removed element.
          ResBase *node = *it++;
          traceInfo(2, "Inner RG node = %p", static_cast<void *>(node));
          if (listed(outerNodes.get(), node)) continue;
          traceInfo(2, "    Node name list deleting %p", static_cast<void *>(node));
          narrowed->release(node);
        }
      }
      if (narrowed->empty()) {
        setConfigValidity(RESGROUP, 156, true);
        invalidateContainers();
      } else {
        setConfigValidity(RESGROUP, 156, false);
      }
    }
  }
  treeChanged();
  // The mark changes only when the list turns empty or stops being empty: from A to none adds 1,
  // from none to none nothing, from none to A and B takes 1 off. Reason 156 adds no mark.
  if (!oldEmpty && newEmpty) incInvalidCnt(1, false);
  if (oldEmpty && !newEmpty) decInvalidCnt(1, false);
}

void RG::updAllowedNode(ResBase *pRes, bool repl, bool wqt, bool modified) {
  release(altNodeAttr(repl, wqt));
  setAllowedNode(pRes != nullptr ? pRes : host().getDefaultEqu(), modified);
  // setAllowedNode can return early, for instance when the default equivalency is already set, so
  // the tree is marked here as well.
  treeChanged();
}

void RG::addAllowedNode(Node *node) {
  if (node == nullptr) return;
  bool wasEmpty;
  {
    // The test and the insertion share one hold of the lock, so two threads adding the same node
    // cannot both insert it. The calls after the block are told the lock is not held, so it has to
    // be released first.
    std::lock_guard<std::mutex> guard(its_Lock);
    if (listed(RGAllowedNodes, static_cast<ResBase *>(node))) return;
    wasEmpty = RGAllowedNodes == nullptr;
    if (wasEmpty) RGAllowedNodes = new ResList;
    RGAllowedNodes->push_back(static_cast<ResBase *>(node));
  }
  static_cast<ResBase *>(node)->chgResinList(CHG_ADD, RG_ALLOWEDNODES, this, false);
  if (!wasEmpty) return;
  setConfigValidity(RESGROUP, 155, false);
  decInvalidCnt(1, false);
}

void RG::switchTree(Root *pRoot, bool recursing) {
  Root *const old = its_pRoot;
  if (old == pRoot) return;
  // Read before the links change, because it decides at the end whether the old root is retired.
  const bool wasBase = old != nullptr && old->getBase() == this;
  Resource *standing = getRGToRsrc(false);
  Root *tree = pRoot;
  if (tree == nullptr) {
    tree = new Root(modelHost(), this);
    tree->setName(rsrcName);
    host().directory().enqueue(LISTROOT, tree);
    setRG(nullptr);
    setParent(nullptr);
    if (standing != nullptr) {
      if (!standing->isTOLVAObj()) standing->chgMgdRes();
      standing->setRG(this);
    }
  } else {
    tree->setChanged();
  }
  if (standing != nullptr) standing->setRoot(tree);
  setRoot(tree);
  ResBase *base = tree->getBase();
  traceInfo(1, "RG::switchTree switch trees for RG %s ; from %s, to %s", nameOf(this),
            old != nullptr ? nameOf(old->getBase()) : "", nameOf(base));
  setRGTopGroup(base != nullptr ? base->rsrcName : rsrcName);
  if (!recursing) {
    traceInfo(1, "RG::switchTree dec its_Invalid %d from old RG", getInvalidCt());
    // When joining an existing tree the count goes to its_pRG, so the caller must have linked the
    // group to its new parent beforehand. Nested groups are switched with `recursing` true, as
    // their counts are already part of this group's.
    moveCountsTo(pRoot == nullptr || its_pRG == nullptr ? static_cast<ResBase *>(tree) : its_pRG);
  }
  if (Copy members{getPtr(MBRS, false, false)}) {
    for (ResBase *member : *members) {
      if (auto *nested = static_cast<RG *>(member->nestedGroup()))
        nested->switchTree(tree, true);
      else
        member->setRoot(tree);
    }
  }
  // Only a group that headed its old tree leaves a root behind. The root is retired after the
  // members have been given the new tree, and it leaves LISTROOT before it is deleted so that no
  // lookup can still find it.
  if (!wasBase) return;
  old->setValid(false, false);
  if (EngineQueue *queue = engineQueue()) old->informKARV(*queue);
  host().directory().removeThis(LISTROOT, old);
  old->deleteSelf();
}
