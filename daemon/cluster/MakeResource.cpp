/*
 * Brings one reported resource into a container of the model. An equivalency of nodes takes only
 * Node objects that already exist; other containers get the known object for the handle or a new
 * Resource. The object is then linked to its container in both directions, and a new one is
 * completed with its nodes and type. Failures are returned in pError rather than thrown, and pRsrc
 * may be set together with pError, so callers must look at both.
 */
#include "daemon/cluster/internal/MakeResource.h"

#include <memory>

#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/EventValues.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

constexpr const char *FUNCTION = "makeResource";
constexpr uint32_t QUORUM_STATE_ASKED = 2;

cu_error_t *fixedWithoutNode() {
  return pkgError(MSG_FIXED_WITHOUT_NODE, MSG_FIXED_WITHOUT_NODE, FUNCTION, __LINE__, __FILE__, nullptr);
}

// The first node, not marked for deletion, with the first of the ids.
Node *firstNode(ObjectDirectory &directory, const uint64_t *nodeIds, uint32_t count) {
  // Guards the read of nodeIds[0] below.
  if (nodeIds == nullptr || count == 0) return nullptr;
  Node *found = nullptr;
  directory.findFirst(LISTNODE, [&](ResBase *object) {
    auto *node = static_cast<Node *>(object);
    // A node marked for deletion does not end the search; a later node with the same id can still
    // be found.
    if (node->getNodeID() != nodeIds[0] || node->getNodeDeletion()) return false;
    found = node;
    return true;
  });
  if (found != nullptr) traceInfo(1, "WQTApi:makeResource:: Node Found Name = %s", found->getRsrcName());
  return found;
}

void allowInGroups(Equivalency &equivalency, Node *node) {
  // getPtr hands over a list that must be freed here, or null when there is none.
  std::unique_ptr<ResList> groups(equivalency.getPtr(RG_ALLOWEDNODES, false, false));
  if (groups == nullptr) return;
  for (ResBase *group : *groups) static_cast<RG *>(group)->addAllowedNode(node);
}

}  // namespace

void makeResource(const zv_resource_handle_t *rsrcHndl, ClassInfo *pInfo, const char *rsrcName,
                  ResBase *pItsContainer, int rsrcType, const uint64_t *nodeIds, uint32_t nodeIdCount,
                  ResBase *&pRsrc, cu_error_t *&pError, ResList &trees) {
  traceInfo(2, "makeResource() [1292]");
  pRsrc = nullptr;
  // Without a container or its host nothing is made: pRsrc is null and pError keeps its value.
  if (pItsContainer == nullptr || pItsContainer->modelHost() == nullptr) return;
  ModelHost &host = *pItsContainer->modelHost();
  const ResKind kind = pItsContainer->getKind(true);
  const bool nodeSelection =
      kind == EQUIVALENCY && static_cast<Equivalency *>(pItsContainer)->getMbrClass() == "VEK.PeerNode";
  bool isNew = false;
  Node *node = nullptr;
  if (nodeSelection) {
    pRsrc = host.directory().findRsrcByRH(LISTNODE, rsrcHndl);
    if (pRsrc == nullptr) {
      pError = fixedWithoutNode();
      return;
    }
    // Done before the membership test below, so the node becomes allowed in the groups even if it
    // does not join.
    allowInGroups(*static_cast<Equivalency *>(pItsContainer), static_cast<Node *>(pRsrc));
  } else {
    pRsrc = host.directory().findRsrcByRH(LISTMGDRSRC, rsrcHndl);
    if (pRsrc == nullptr) {
      // Only the first id chooses the node: for ids 3 and 5 the search is for 3, while the whole
      // list goes to setNodeList below.
      node = firstNode(host.directory(), nodeIds, nodeIdCount);
      auto *made = new Resource(host, nullptr, nullptr, rsrcHndl, 0, pInfo, RESOURCE, nullptr, false, ORDEREDPOLICY,
                                nullptr, nullptr);
      if (rsrcName != nullptr) made->setName(rsrcName);
      if (node != nullptr && made->getType() == WQT_TYPE_FIXED) made->setNode(node);
      pRsrc = made;
      isNew = true;
    } else {
      // An existing member's own node counts as found.
      node = static_cast<Resource *>(pRsrc)->getNode();
    }
  }
  // Collected whether or not the resource joins.
  pItsContainer->getTrees(trees, nullptr);
  // A Resource container takes the member unconditionally, while an equivalency may refuse it.
  // After a refusal pRsrc stays set, but unlinked and without an error.
  const bool joins = kind == RESOURCE ||
                     (kind == EQUIVALENCY && static_cast<Equivalency *>(pItsContainer)->verifyDynamicSelectRes(pRsrc));
  if (joins) {
    pItsContainer->addMember(pRsrc);
    if (kind == RESOURCE) {
      pRsrc->setAggregate(static_cast<Resource *>(pItsContainer));
    } else {
      pRsrc->addContainer(EQUIVALENCY, pItsContainer);
    }
    // A node is not a Resource, so the cast below would be invalid for it.
    if (!nodeSelection) {
      auto *member = static_cast<Resource *>(pRsrc);
      if (nodeIds != nullptr && isNew) member->setNodeList(nodeIds, nodeIdCount);
      if (rsrcType != static_cast<int>(TYPE_NOT_GIVEN) && isNew) member->setType(static_cast<uint32_t>(rsrcType));
      // Both halves are needed: a class that has not been asked yet also has no quorum state, and
      // must not be marked as not supporting it.
      if (pInfo != nullptr && pInfo->stateQueried(QUORUM_STATE_ASKED) != 0 && !pInfo->getOpQuorumState())
        member->setOpQuorumState(RBOQ_NOT_SUPPORTED, true);
      switch (member->getType()) {
        case WQT_TYPE_FIXED:
          if (node != nullptr) {
            // Only a new member is added to the node; an existing one brought its node along.
            if (isNew) node->addResource(member);
          } else {
            pError = fixedWithoutNode();
          }
          break;
        case WQT_TYPE_FLOATING:
        case WQT_TYPE_CONCURRENT:
          break;
        default:
          // The resource has already joined its container by now; the error does not undo that.
          pError = pkgError(MSG_INVALID_RSRC_TYPE, MSG_INVALID_RSRC_TYPE, FUNCTION, __LINE__, __FILE__, nullptr, rsrcType);
          break;
      }
    }
  }
  traceInfo(2, "makeResource() [1293]");
}
