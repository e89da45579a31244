// The rules of a managed relationship's definition: its type, name, source and targets,
// then its agreement with the relationships its source has already: no duplicate, no
// conflict, no circle. Targets the daemon does not have yet are made and registered in
// one batch.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/ConfigVerifier.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/internal/VerifyRules.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/RelationshipChecks.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::verifyRelObj";
constexpr uint32_t CODE_LEVEL_1_2_0_0 = 0x01020000;

using Copy = std::unique_ptr<ResList>;
using Targets = std::vector<ResBase *>;

bool given(const char *text) { return text != nullptr && *text != '\0'; }

// Puts the objects in pointer order so that two lists with the same objects compare equal whatever
// their original order. std::less is used because it guarantees a total order for pointers, which
// the plain operator does not.
Targets sortedByIdentity(const ResList &list) {
  Targets sorted(list.begin(), list.end());
  std::sort(sorted.begin(), sorted.end(), std::less<ResBase *>());
  return sorted;
}

// The order within each pair does not matter: (COLLOCATE, ANTICOLLOCATE) matches as well as
// (ANTICOLLOCATE, COLLOCATE).
bool pairOf(uint32_t a, uint32_t b, uint32_t x, uint32_t y) { return (a == x && b == y) || (a == y && b == x); }

// Whether a member of the group has the handle.
bool memberHas(RG *group, const zv_resource_handle_t *handle) {
  // The list from getPtr is owned here and deleted on return; a null list counts as no members.
  Copy members(group->getPtr(MBRS, false, false));
  if (members == nullptr) return false;
  return std::any_of(members->begin(), members->end(),
                     [&](ResBase *member) { return cu_rsrcs_are_same_1(member->getRsrcHndl(), handle) != 0; });
}

// The model object a target stands as: a group as the resource that stands for it.
ResBase *asTarget(ResBase *object) {
  // The result can be null for a group, so callers test it before use.
  if (object->getKind() != RESGROUP) return object;
  return static_cast<RG *>(object)->getRGToRsrc(false);
}

}  // namespace

// Source and targets are resolved to model objects first, because the later comparison with
// existing relationships works on object identity. Resolved targets are appended to targets and
// the source is handed back through source; both can be set even when an error is returned.
cu_error_t *ConfigVerifier::verifyRelObj(const zv_resource_handle_t *sourceHandle, const zv_array_t *targetHandles,
                                         uint32_t rel, uint32_t cond, const char *name, ResList &targets,
                                         Resource *&source, ManagedRelationship *relationship, bool chg, bool init) {
  traceInfo(1, "%s %s rel %u cond %u chg %d init %d", FUNCTION, name != nullptr ? name : "", rel, cond, chg, init);
  ObjectDirectory &directory = its_Host.directory();
  Verdict verdict(init);
  // The caller's list may already hold entries, so the count check below measures only its growth.
  const size_t listedBefore = targets.size();
  // A define ignores what the caller passed in these two, so no relationship is exempted from the
  // name and duplicate checks and a missing source handle is noticed.
  if (!chg) {
    relationship = nullptr;
    source = nullptr;
  }
  try {
    if (rel == NONE && verdict.fails(ruleError(REL_NO_TYPE, FUNCTION, __LINE__, __FILE__))) return verdict.take();
    if (!its_Host.codeEnabled(CODE_LEVEL_1_2_0_0) && (rel == STOPSAFTER || rel == FORCEDOWN)) {
      traceInfo(1, "Relations STOPSAFTER and FORCEDOWN not supported.. < TOLVA_1_2_0_0");
      if (verdict.fails(ruleError(REL_TYPE_NOT_SUPPORTED, FUNCTION, __LINE__, __FILE__))) return verdict.take();
    }
    // A new name, at a define or a rename, is no other relationship's.
    if (given(name)) {
      // A change that gives the relationship its own current name passes, because the holder found
      // is the relationship itself.
      ResBase *holder = directory.findRsrcByName(LISTMGDREL, name);
      if (holder != nullptr && holder != relationship &&
          verdict.fails(ruleError(REL_NAME_TAKEN, FUNCTION, __LINE__, __FILE__, name)))
        return verdict.take();
    }

    // Only a change may leave the source out; it then keeps the relationship's own source and
    // handle. At a define source is null here, so the check ends.
    if (sourceHandle == nullptr) {
      if (chg && relationship != nullptr) {
        source = relationship->getSource();
        sourceHandle = relationship->getSourceRH();
      }
      if (source == nullptr) return ruleError(REL_SOURCE_NOT_MANAGED, FUNCTION, __LINE__, __FILE__);
    } else {
      if (!directory.getHasClsInfo()) return ruleError(MR_NO_CLASS_INFO, FUNCTION, __LINE__, __FILE__);
      ResBase *found = nullptr;
      const bool valid = its_Checks.isValidRHforKind(sourceHandle, SOURCE, found, true);
      // The two results are read together: not valid with nothing found is reported as a class
      // that is not allowed, while not valid with an object found, or valid with nothing found,
      // means the source is not managed.
      if (!valid && found == nullptr) return ruleError(REL_CLASS_NOT_ALLOWED, FUNCTION, __LINE__, __FILE__);
      if (!valid || found == nullptr) return ruleError(REL_SOURCE_NOT_MANAGED, FUNCTION, __LINE__, __FILE__);
      source = static_cast<Resource *>(asTarget(found));
      if (source == nullptr) return ruleError(REL_SOURCE_NOT_MANAGED, FUNCTION, __LINE__, __FILE__);
    }

    const uint32_t targetCount = targetHandles != nullptr ? targetHandles->element_count : 0;
    RG *sourceGroup = source->getRG();
    // Members of a group with member location 1 are kept together, so an ANTICOLLOCATE from one
    // member to another would contradict the group; the loop tests each target for this.
    const bool collocatedSource = sourceGroup != nullptr && sourceGroup->getMbrLoc() == 1 && rel == ANTICOLLOCATE;
    std::vector<zv_resource_handle_t> unknown;
    for (uint32_t i = 0; i < targetCount; ++i) {
      const zv_resource_handle_t *handle = targetHandles->elements[i].handle;
      if (handle == nullptr) {
        if (verdict.fails(ruleError(REL_TARGET_NOT_VALID, FUNCTION, __LINE__, __FILE__))) return verdict.take();
        continue;
      }
      if (cu_rsrcs_are_same_1(handle, sourceHandle)) {
        if (verdict.fails(ruleError(REL_SOURCE_AS_TARGET, FUNCTION, __LINE__, __FILE__))) return verdict.take();
        continue;
      }
      if (collocatedSource && memberHas(sourceGroup, handle) &&
          verdict.fails(ruleError(REL_AGAINST_LOCATION, FUNCTION, __LINE__, __FILE__)))
        return verdict.take();
      // A target listed twice is refused; at start-up its first listing stays.
      bool repeated = false;
      for (uint32_t j = 0; j < i && !repeated; ++j)
        repeated = cu_rsrcs_are_same_1(handle, targetHandles->elements[j].handle) != 0;
      if (repeated) {
        if (verdict.fails(ruleError(REL_TARGET_REPEATED, FUNCTION, __LINE__, __FILE__))) return verdict.take();
        continue;
      }
      ResBase *found = nullptr;
      if (!its_Checks.isValidRHforKind(handle, TGTMBR, found, true)) {
        if (verdict.fails(ruleError(REL_CLASS_NOT_ALLOWED, FUNCTION, __LINE__, __FILE__))) return verdict.take();
        continue;
      }
      if (found != nullptr) {
        if (ResBase *target = asTarget(found)) targets.push_back(target);
        continue;
      }
      const uint16_t classId = cu_get_resource_class_id_1(handle);
      // Groups and equivalencies are not made from a bare handle, so one that was not found is
      // refused here instead of joining the batch.
      if (its_Checks.isClass(classId, LISTEQU) || its_Checks.isClass(classId, LISTRG)) {
        if (verdict.fails(ruleError(REL_TARGET_NOT_VALID, FUNCTION, __LINE__, __FILE__))) return verdict.take();
        continue;
      }
      unknown.push_back(*handle);
    }
    if (!unknown.empty()) {
      registerHandles(unknown, targets, TGTMBR, init);
      // Each listed target must have added one entry. With 4 listed, 3 found and the unknown one
      // not registered, the list grew by 3 and the rule is broken; entries skipped in the loop
      // count as missing too.
      if (targets.size() - listedBefore != targetCount &&
          verdict.fails(ruleError(REL_TARGET_NOT_VALID, FUNCTION, __LINE__, __FILE__)))
        return verdict.take();
    }

    // Sorted once for the comparisons below; the caller's list is left in this order as well.
    const Targets sorted = sortedByIdentity(targets);
    targets.assign(sorted.begin(), sorted.end());
    Copy existing(source->getRelationships());
    if (existing != nullptr)
      for (ResBase *other : *existing) {
        if (other == relationship) continue;
        // The qualified name calls ResBase's own getPtr, even where the object's class overrides
        // it.
        Copy otherTargets(other->ResBase::getPtr(MBRS, false, false));
        if (otherTargets == nullptr) continue;
        // Only an identical set of targets is compared further: a relationship to A and B is
        // neither a duplicate of nor in conflict with one to A alone.
        if (sortedByIdentity(*otherTargets) != sorted) continue;
        const RelType_t type = static_cast<ManagedRelationship *>(other)->getRelType();
        // Relationships with different conditions may exist side by side, even with the same type
        // and targets.
        if (type.Cond != cond) continue;
        if (type.Rel == rel) {
          if (verdict.fails(ruleError(REL_DUPLICATE, FUNCTION, __LINE__, __FILE__))) return verdict.take();
          continue;
        }
        // With the same targets and condition, an existing COLLOCATE rules out a new ANTICOLLOCATE
        // and the reverse; the same holds for DEPENDSON and DEPENDSONANY. Other mixed types pass.
        if ((pairOf(type.Rel, rel, COLLOCATE, ANTICOLLOCATE) || pairOf(type.Rel, rel, DEPENDSON, DEPENDSONANY)) &&
            verdict.fails(ruleError(REL_CONFLICT, FUNCTION, __LINE__, __FILE__)))
          return verdict.take();
      }
    // The circle check comes last because it needs the resolved source and the complete target
    // list, newly registered targets included.
    if (chkCirRel(source, rel, cond, targets, relationship) &&
        verdict.fails(ruleError(REL_CIRCULAR, FUNCTION, __LINE__, __FILE__)))
      return verdict.take();
  } catch (const std::exception &failure) {
    // Exceptions from the lookups, the registration or the checks reach the caller as an error
    // object, not as a throw.
    return dorv_rmf2v::RMMapExceptionToError(failure);
  }
  return verdict.take();
}
