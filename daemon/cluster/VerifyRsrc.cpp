// The rules of a managed resource's definition: the real resource (or nested group) it
// names and the group it goes into. A real resource the daemon does not have yet becomes
// a Resource with its events registered.
#include <algorithm>
#include <exception>
#include <memory>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/ConfigVerifier.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/MemberClassReader.h"
#include "daemon/cluster/internal/VerifyRules.h"
#include "daemon/model/GroupPriority.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/RelationshipChecks.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"
#include "platform/rmf/RMErrors.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::verifyRsrcObj";
constexpr unsigned MAX_NESTING = 50;

// The name of the group the object is in, "" when none.
const char *groupNameOf(ResBase *object) {
  RG *group = object->getRG();
  return group != nullptr && group->rsrcName != nullptr ? group->rsrcName : "";
}

// A resource that is managed already, or a group that is a managed member already.
bool alreadyManaged(ResBase *object) {
  if (object->getKind() == RESGROUP) return static_cast<RG *>(object)->getRGToRsrc(true) != nullptr;
  auto *resource = dynamic_cast<Resource *>(object);
  return resource != nullptr && resource->isMgdRes(true);
}

// A fixed resource goes on the resource list of its node (once); without one, 3174-107.
cu_error_t *placeOnNode(ObjectDirectory &directory, Resource *resource) {
  Node *located = resource->getNode();
  Node *node = nullptr;
  // Matching by node ID picks the Node that the directory lists, which need not be the pointer the
  // resource holds. A resource without a node skips the search and gets the same error as one
  // whose node the directory does not list.
  if (located != nullptr)
    for (ResBase *candidate : directory.snapshot(LISTNODE))
      if (static_cast<Node *>(candidate)->getNodeID() == located->getNodeID()) node = static_cast<Node *>(candidate);
  if (node == nullptr) return ruleError(MR_FIXED_WITHOUT_NODE, FUNCTION, __LINE__, __FILE__);
  // The list handed out is released here. A null list counts as not holding the resource, so it is
  // added.
  std::unique_ptr<ResList> listed(node->getRsrc());
  if (listed == nullptr || std::find(listed->begin(), listed->end(), resource) == listed->end())
    node->addResource(resource);
  return nullptr;
}

}  // namespace

// For a define, group and object are outputs; for a change they come in holding the present ones.
// Refusals that go through the verdict can let the run go on when init is set, while those
// returned directly end it in either mode. Registration comes after the group rules, so a
// definition they turn away has registered no events.
cu_error_t *ConfigVerifier::verifyRsrcObj(const zv_resource_handle_t *rsrcHandle, const char *rgName,
                                          uint32_t mandatory, ResKind, RG *&group, ResSelPolicy policy,
                                          ResBase *&object, bool &registrationFailed, bool &rsrcGone, bool chg,
                                          bool init) {
  traceInfo(1, "%s %s chg %d init %d", FUNCTION, rgName != nullptr ? rgName : "", chg, init);
  ObjectDirectory &directory = its_Host.directory();
  Verdict verdict(init);
  registrationFailed = false;
  rsrcGone = false;
  if (!chg) {
    group = nullptr;
    object = nullptr;
  }

  if (rsrcHandle != nullptr) {
    if (!directory.getHasClsInfo()) return ruleError(MR_NO_CLASS_INFO, FUNCTION, __LINE__, __FILE__);
    if (chg && object != nullptr && !cu_rsrcs_are_same_1(rsrcHandle, object->getRsrcHndl()))
      return ruleError(MR_HANDLE_CHANGED, FUNCTION, __LINE__, __FILE__);
    try {
      // A stored row with a refused value still loads, in error, so that a change can
      // correct it; a define or change is refused and the caller retries the registration.
      auto refused = [&](cu_error_t *refusal) {
        if (init) {
          verdict.keep(refusal);
          return false;
        }
        registrationFailed = true;
        return true;
      };
      if (policy != ANYPOLICY && policy != ORDEREDPOLICY) {
        cu_error_t *refusal = ruleError(MR_BAD_POLICY, FUNCTION, __LINE__, __FILE__, static_cast<int>(policy));
        if (refused(refusal)) return refusal;
      }
      if (mandatory > 1) {
        cu_error_t *refusal = ruleError(MR_BAD_MANDATORY, FUNCTION, __LINE__, __FILE__, static_cast<int>(mandatory));
        if (refused(refusal)) return refusal;
      }
      if (object == nullptr) {
        ResBase *found = nullptr;
        // On failure, found tells the cases apart: null ends the run with the class error, while
        // an object means it is managed already, and the checks go on with it and the error kept.
        // On success found may still be null, which leads to the registration further down.
        if (!its_Checks.isValidRHforKind(rsrcHandle, RESOURCE, found, true)) {
          if (found == nullptr) return ruleError(MR_INVALID_CLASS, FUNCTION, __LINE__, __FILE__);
          verdict.keep(ruleError(MR_ALREADY_MANAGED, FUNCTION, __LINE__, __FILE__, groupNameOf(found)));
        }
        object = found;
      }
    } catch (const std::exception &failure) {
      registrationFailed = true;
      return dorv_rmf2v::RMMapExceptionToError(failure);
    }
    if (object != nullptr) {
      if (object->hasPtr(EQUIVS) && verdict.fails(ruleError(MR_IN_EQUIVALENCY, FUNCTION, __LINE__, __FILE__,
                                                            object->rsrcName != nullptr ? object->rsrcName : "")))
        return verdict.take();
      // A change skips this, since its object is normally managed already through the very
      // definition being changed.
      if (!chg && alreadyManaged(object) &&
          verdict.fails(ruleError(MR_ALREADY_MANAGED, FUNCTION, __LINE__, __FILE__, groupNameOf(object))))
        return verdict.take();
    }
  }

  // Without a name, group stays as set above: null for a define, the present group for a change.
  if (rgName != nullptr && *rgName != '\0') {
    auto *named = static_cast<RG *>(directory.findRsrcByName(LISTRG, rgName));
    if (named == nullptr) {
      if (verdict.fails(ruleError(MR_NO_GROUP, FUNCTION, __LINE__, __FILE__, rgName))) return verdict.take();
    } else {
      group = named;
      traceInfo(1, "%s group %s handle %s", FUNCTION, rgName, handleText(*named->getRsrcHndl()).c_str());
    }
  }

  RG *nested = object != nullptr && object->getKind() == RESGROUP ? static_cast<RG *>(object) : nullptr;
  if (group != nullptr && nested != nullptr) {
    // Equal roots mean both groups are in one tree already. With B inside A, putting A into B
    // finds A as the root of both and is refused, which keeps the nesting free of loops.
    if (nested->getRoot() == group->getRoot() && verdict.fails(ruleError(MR_OWN_MEMBER, FUNCTION, __LINE__, __FILE__)))
      return verdict.take();
    // Level 50 passes and 51 is refused, at load as well, because this error bypasses the verdict.
    if (nestLevel(group, nested) > MAX_NESTING) return ruleError(RG_NESTED_TOO_DEEP, FUNCTION, __LINE__, __FILE__);
    // A nested group that is no member yet passes over this rule. A define turned existing members
    // away above, so the rule takes effect for a change or a load.
    if (nested->getRGToRsrc(true) != nullptr && nested->getMbrLoc() != 1 && group->getMbrLoc() == 1 &&
        verdict.fails(ruleError(MR_OUTER_LOCATION, FUNCTION, __LINE__, __FILE__)))
      return verdict.take();
    if (!priorityOk(nested->getPriority(), group) &&
        verdict.fails(
            ruleError(RG_PRIORITY_ABOVE_OUTER, FUNCTION, __LINE__, __FILE__, static_cast<int>(nested->getPriority()))))
      return verdict.take();
  }

  if (object == nullptr && rsrcHandle != nullptr) {
    const uint16_t classId = cu_get_resource_class_id_1(rsrcHandle);
    // A handle of the group class is not registered here, so a missing group is an error. Outside
    // a load it is thrown, not returned, and no try block here encloses it: callers must be ready
    // for a TOLVAError as well as a returned error.
    if (its_Checks.isClass(classId, LISTRG)) {
      cu_error_t *missing = ruleError(MR_GROUP_NOT_EXIST, FUNCTION, __LINE__, __FILE__);
      if (!init) throw TOLVAError(FUNCTION, __LINE__, __FILE__, missing, ombrelTrace());
      verdict.keep(missing);
    } else {
      try {
        ClassInfo *info = nullptr;
        // The class information has to be read first, because the registration takes it. A
        // standard exception from either call comes back as an error with registrationFailed set.
        its_Classes.getRsrcClsAttr(classId, info, true);
        Resource *made = nullptr;
        its_Registrar.regRsrcEvnt(rgName, nullptr, rsrcHandle, mandatory, policy, info, nullptr, made, rsrcGone);
        object = made;
      } catch (const std::exception &failure) {
        registrationFailed = true;
        return dorv_rmf2v::RMMapExceptionToError(failure);
      }
    }
  }

  if (object != nullptr) {
    // Reached for a found and a newly made object alike, and at load even when errors were kept.
    object->setDeleteMe(false);
    auto *resource = object->getKind() == RESOURCE ? dynamic_cast<Resource *>(object) : nullptr;
    if (resource != nullptr && resource->getType() == WQT_TYPE_FIXED)
      if (cu_error_t *error = placeOnNode(directory, resource)) verdict.keep(error);
  }
  return verdict.take();
}
