// The rules of a resource group's definition, in the order administrators see them.
#include <cstring>
#include <memory>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/ConfigVerifier.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/internal/VerifyRules.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::verifyRGObj";
constexpr uint32_t MAX_PRIORITY = 200;
constexpr const char *NODE_CLASS = "VEK.PeerNode";

using Copy = std::unique_ptr<ResList>;

// No handle, all zero, or the invalid handle the daemon writes when it resets the
// attribute: the default node equivalency.
bool namesDefault(const zv_resource_handle_t *handle) {
  static const zv_resource_handle_t zero{};
  return handle == nullptr || std::memcmp(handle, &zero, sizeof zero) == 0 ||
         std::memcmp(handle, cu_ptr_invld_rsrc_hndl_1, sizeof zero) == 0;
}

// The node, or equivalency of nodes, that the handle names; null for anything else.
ResBase *namedAllowedNode(ObjectDirectory &directory, HandleChecks &checks, const zv_resource_handle_t *handle) {
  const uint16_t classId = cu_get_resource_class_id_1(handle);
  if (checks.isClass(classId, LISTNODE)) return directory.findRsrcByRH(LISTNODE, handle);
  if (!checks.isClass(classId, LISTEQU)) return nullptr;
  auto *equivalency = static_cast<Equivalency *>(directory.findRsrcByRH(LISTEQU, handle));
  return equivalency != nullptr && equivalency->getMbrClass() == NODE_CLASS ? equivalency : nullptr;
}

// Whether the group holds a member resource, nested groups' members included.
bool hasMemberResource(RG *group) {
  Copy members(group->getPtr(MBRS, false, false));
  if (members == nullptr) return false;
  for (ResBase *member : *members) {
    auto *nested = static_cast<RG *>(member->nestedGroup());
    if (nested == nullptr || nested->MbrRsrcExist()) return true;
  }
  return false;
}

// The first member that cannot be collocated: a nested group that is not, or a member that
// is the source of an anti-collocated relationship; null when there is none.
cu_error_t *collocationConflict(RG *group) {
  Copy members(group->getPtr(MBRS, false, false));
  if (members == nullptr) return nullptr;
  for (ResBase *member : *members) {
    if (auto *nested = static_cast<RG *>(member->nestedGroup())) {
      if (nested->getMbrLoc() != 1) return ruleError(RG_NESTED_LOCATION, FUNCTION, __LINE__, __FILE__);
      continue;
    }
    Copy relationships(member->getPtr(SRC_OF, false, false));
    if (relationships == nullptr) continue;
    for (ResBase *relationship : *relationships)
      if (static_cast<ManagedRelationship *>(relationship)->getRelType().Rel == ANTICOLLOCATE)
        return ruleError(RG_RELATIONSHIP_LOCATION, FUNCTION, __LINE__, __FILE__);
  }
  return nullptr;
}

}  // namespace

cu_error_t *ConfigVerifier::verifyRGObj(const zv_resource_handle_t *allowedNodeHandle, const char *name,
                                        uint32_t memberLocation, uint32_t priority, uint32_t nominalState,
                                        ResBase *&allowedNode, RG *group, bool chg, bool init) {
  traceInfo(1, "%s %s chg %d init %d", FUNCTION, name != nullptr ? name : "", chg, init);
  ObjectDirectory &directory = its_Host.directory();
  Verdict verdict(init);
  // A group in error has its allowed node verified again.
  zv_resource_handle_t current{};
  if (chg && group != nullptr && group->getInError() && allowedNodeHandle == nullptr) {
    current = group->getAllowedNodeRH();
    allowedNodeHandle = &current;
  }
  allowedNode = nullptr;

  if (name != nullptr && *name != '\0' && directory.findRsrcByName(LISTRG, name) != nullptr &&
      verdict.fails(ruleError(RG_NAME_TAKEN, FUNCTION, __LINE__, __FILE__, name)))
    return verdict.take();
  if (priority > MAX_PRIORITY && verdict.fails(ruleError(RG_BAD_PRIORITY, FUNCTION, __LINE__, __FILE__)))
    return verdict.take();
  if (memberLocation > 1 &&
      verdict.fails(ruleError(RG_BAD_MEMBER_LOCATION, FUNCTION, __LINE__, __FILE__, static_cast<int>(memberLocation))))
    return verdict.take();
  if (nominalState > 1 &&
      verdict.fails(ruleError(RG_BAD_NOMINAL_STATE, FUNCTION, __LINE__, __FILE__, static_cast<int>(nominalState))))
    return verdict.take();
  // Online needs a member resource somewhere in the tree; a new group has none yet. At
  // start-up the members load after the groups.
  if (nominalState == 0 && !init) {
    const bool known = chg && group != nullptr;
    if (!known || !hasMemberResource(group)) {
      const char *shown = name != nullptr ? name : (known && group->rsrcName != nullptr ? group->rsrcName : "");
      return ruleError(RG_EMPTY_TREE, FUNCTION, __LINE__, __FILE__, shown);
    }
  }
  // A change that does not touch the allowed node skips its rules (but not the collocation).
  if (!chg || allowedNodeHandle != nullptr) {
    allowedNode = namesDefault(allowedNodeHandle) ? its_Host.getDefaultEqu()
                                                  : namedAllowedNode(directory, its_Checks, allowedNodeHandle);
    if (allowedNode == nullptr) {
      if (verdict.fails(ruleError(RG_BAD_ALLOWED_NODE, FUNCTION, __LINE__, __FILE__))) return verdict.take();
      allowedNode = its_Host.getDefaultEqu();
    }
    if (allowedNode != nullptr)
      traceInfo(1, "%s allowed node %s", FUNCTION, handleText(*allowedNode->getRsrcHndl()).c_str());
  }
  if (chg && group != nullptr && memberLocation == 1)
    if (cu_error_t *conflict = collocationConflict(group)) verdict.keep(conflict);
  return verdict.take();
}
