// The rules of an equivalency's definition: its name, minimum, member class, and its
// members, listed or selected. Listed members the daemon does not have yet are made and
// registered in one batch.
#include <exception>
#include <string>
#include <vector>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/ConfigVerifier.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/internal/VerifyRules.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::verifyEquObj";
// Accepted minimums run from 1 to 100; 0 and 101 are both refused.
constexpr uint32_t MAX_MINIMUM = 100;

bool given(const char *text) { return text != nullptr && *text != '\0'; }

}  // namespace

// Each broken rule is offered to the verdict: when fails returns true the check ends there,
// otherwise it goes on, so the code after a rule must cope with the value that broke it. Rules
// returned directly as ruleError end the check at start-up too. On an error return, members can
// already hold resources pushed before the failing entry.
cu_error_t *ConfigVerifier::verifyEquObj(const char *name, const char *memberClass, const zv_array_t *explicitMembers,
                                         const char *selectString, EquSelPolicy policy, uint32_t minimum,
                                         ResList &members, Equivalency *equivalency, bool chg, bool init) {
  traceInfo(1, "%s %s chg %d init %d", FUNCTION, name != nullptr ? name : "", chg, init);
  ObjectDirectory &directory = its_Host.directory();
  Verdict verdict(init);
  try {
    std::string className = memberClass != nullptr ? memberClass : "";
    // An equivalency in error that is changed without naming a class has its stored class name
    // looked up and checked again, rather than taking the stored class id as it is further down.
    if (chg && equivalency != nullptr && equivalency->getInError() && className.empty())
      className = equivalency->getMbrClass();

    if (given(name) && directory.findRsrcByName(LISTEQU, name) != nullptr &&
        verdict.fails(ruleError(EQU_NAME_TAKEN, FUNCTION, __LINE__, __FILE__, name)))
      return verdict.take();
    if ((minimum == 0 || minimum > MAX_MINIMUM) &&
        verdict.fails(ruleError(EQU_BAD_MINIMUM, FUNCTION, __LINE__, __FILE__)))
      return verdict.take();
    const uint32_t listedCount = explicitMembers != nullptr ? explicitMembers->element_count : 0;
    const bool selected = given(selectString);

    // classId means something only while hasClass is true. It stays false when no class is named
    // or when the named class has no class information, and the comparison with the members' class
    // is then skipped.
    bool hasClass = false;
    uint16_t classId = 0;
    if (!className.empty()) {
      ClassInfo *info = directory.findClassByName(className.c_str());
      if (info == nullptr) {
        if (verdict.fails(ruleError(EQU_NO_CLASS_INFO, FUNCTION, __LINE__, __FILE__, className.c_str())))
          return verdict.take();
      } else {
        hasClass = true;
        classId = info->getClassId();
        // A change to another class is returned directly, so the verdict cannot let it pass.
        if (chg && equivalency != nullptr && classId != equivalency->getClassId())
          return ruleError(EQU_CLASS_CHANGED, FUNCTION, __LINE__, __FILE__);
        if (!its_Checks.isValidClassforKind(classId, EQUMBR) &&
            verdict.fails(ruleError(EQU_CLASS_NOT_ALLOWED, FUNCTION, __LINE__, __FILE__, className.c_str())))
          return verdict.take();
      }
    } else if (chg && equivalency != nullptr && !equivalency->getMbrClass().empty()) {
      // A change that names no class takes the stored class id without a new lookup, so listed
      // members are still held to it.
      hasClass = true;
      classId = equivalency->getClassId();
    }

    if (listedCount > 0) {
      if (selected && verdict.fails(ruleError(EQU_MEMBERS_TWICE, FUNCTION, __LINE__, __FILE__))) return verdict.take();
      // The first member's class is the one the others are compared with. Without its handle there
      // is nothing to compare, so a null here ends the check, while a null further down the list
      // can be skipped.
      const zv_resource_handle_t *first = explicitMembers->elements[0].handle;
      if (first == nullptr) return ruleError(EQU_INVALID_MEMBER, FUNCTION, __LINE__, __FILE__);
      const uint16_t firstClass = cu_get_resource_class_id_1(first);
      if (directory.getClsInfo(firstClass) == nullptr &&
          verdict.fails(ruleError(UNKNOWN_CLASS_ID, FUNCTION, __LINE__, __FILE__, static_cast<int>(firstClass))))
        return verdict.take();
      if (hasClass && classId != firstClass && verdict.fails(ruleError(EQU_OTHER_CLASS, FUNCTION, __LINE__, __FILE__)))
        return verdict.take();
      // Handles without a resource in the directory are gathered here and registered only after
      // the loop, so a refusal inside the loop returns before any of them is registered.
      std::vector<zv_resource_handle_t> unknown;
      size_t collected = 0;
      for (uint32_t i = 0; i < listedCount; ++i) {
        const zv_resource_handle_t *handle = explicitMembers->elements[i].handle;
        if (handle == nullptr) {
          if (verdict.fails(ruleError(EQU_INVALID_MEMBER, FUNCTION, __LINE__, __FILE__))) return verdict.take();
          continue;
        }
        const uint16_t memberClassId = cu_get_resource_class_id_1(handle);
        if (memberClassId != firstClass &&
            verdict.fails(ruleError(EQU_MIXED_CLASSES, FUNCTION, __LINE__, __FILE__, static_cast<int>(memberClassId),
                                    static_cast<int>(firstClass))))
          return verdict.take();
        if (!ObjectDirectory::isAFixedRsrc(handle)) {
          if (verdict.fails(ruleError(EQU_FLOATING_MEMBER, FUNCTION, __LINE__, __FILE__, handleText(*handle).c_str(),
                                      name != nullptr ? name : "")))
            return verdict.take();
          continue;
        }
        // A handle listed twice is refused; at start-up its first listing stays.
        bool repeated = false;
        // Only earlier entries are compared, so the later of two equal handles counts as the
        // repeated one: for A, B, A the match is found at i = 2 with j = 0.
        for (uint32_t j = 0; j < i && !repeated; ++j)
          repeated = cu_rsrcs_are_same_1(handle, explicitMembers->elements[j].handle) != 0;
        if (repeated) {
          if (verdict.fails(ruleError(EQU_DUPLICATE_MEMBER, FUNCTION, __LINE__, __FILE__, handleText(*handle).c_str())))
            return verdict.take();
          continue;
        }
        // A resource the daemon already has joins members at once, unless isMgdRes reports it as
        // managed; such a member is refused or left out.
        if (auto *known = static_cast<Resource *>(directory.findRsrcByRH(LISTMGDRSRC, handle))) {
          if (known->isMgdRes(true)) {
            if (verdict.fails(ruleError(EQU_MANAGED_MEMBER, FUNCTION, __LINE__, __FILE__,
                                        known->rsrcName != nullptr ? known->rsrcName : "")))
              return verdict.take();
            continue;
          }
          members.push_back(known);
          ++collected;
          continue;
        }
        unknown.push_back(*handle);
      }
      // Outside start-up every listed handle must end up collected. With 5 listed, 3 known and
      // only 1 of the 2 unknown ones registered, collected is 4 and the definition is refused; at
      // start-up the shorter list is accepted.
      collected += registerHandles(unknown, members, EQUMBR, init);
      if (!init && collected != listedCount) return ruleError(EQU_INVALID_MEMBER, FUNCTION, __LINE__, __FILE__);
    } else if (selected) {
      if (policy != ANY && verdict.fails(ruleError(EQU_SELECT_POLICY, FUNCTION, __LINE__, __FILE__)))
        return verdict.take();
      // A selection has no listed member to take a class from, so without a named or stored class
      // the check ends here.
      if (!hasClass) return ruleError(EQU_SELECT_WITHOUT_CLASS, FUNCTION, __LINE__, __FILE__);
    } else if (!chg) {
      // Only a new equivalency needs members or a selection; a change that gives neither passes
      // this step.
      verdict.keep(ruleError(EQU_NO_MEMBER, FUNCTION, __LINE__, __FILE__));
    }
  } catch (const std::exception &failure) {
    // An exception from any step above is turned into an error for the caller, and what the
    // verdict held until then is not returned.
    return dorv_rmf2v::RMMapExceptionToError(failure);
  }
  return verdict.take();
}

// Checks the limits alone, without a verdict, so the first broken rule is returned and null means
// both hold. A minimum of 0 is reported even if the policy is wrong as well.
cu_error_t *ConfigVerifier::verifyEquLimits(EquSelPolicy policy, uint32_t minimum, bool selects) {
  if (minimum == 0 || minimum > MAX_MINIMUM) return ruleError(EQU_BAD_MINIMUM, FUNCTION, __LINE__, __FILE__);
  if (selects && policy != ANY) return ruleError(EQU_SELECT_POLICY, FUNCTION, __LINE__, __FILE__);
  return nullptr;
}
