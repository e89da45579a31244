/*
 * Handles the answers to the class questions. Each processResponse reads its records and, inside
 * the bundle's answer for its slot, updates the ClassInfo or stores an error for the waiting
 * caller. Each returns 0 even on failure, because the outcome travels in pError. What is marked as
 * known here decides what the next call asks again: failed class attributes or definitions stay
 * missing, while a state attribute counts as asked after any answer.
 */
#include "daemon/cluster/internal/MemberClassResponses.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

// The order of this table, not the size of the bits, fixes the order of the names: bits 0x18 give
// ActiveNodes before NodeIDs. Each entry needs a bit of its own.
const ReqAttr reqAttrList[] = {{"Name", 0x1},          {"ResourceType", 0x2},         {"AggregateResource", 0x4},
                               {"ActiveNodes", 0x10},  {"StartCommandTimeout", 0x40}, {"MonitorCommandPeriod", 0x80},
                               {"NodeIDs", 0x8}};
const uint32_t reqAttrCnt = sizeof reqAttrList / sizeof reqAttrList[0];

namespace {

const char *nameOf(const ClassInfo *info) { return info->getClsName() ? info->getClsName() : ""; }

bool named(const char *name, const char *wanted) { return name != nullptr && std::strcmp(name, wanted) == 0; }

}  // namespace

// Bits 0x43 give three names: Name, ResourceType and StartCommandTimeout. With no bits the
// ClassInfo receives a null array and a count of 0.
void setAttrName(ClassInfo &info, uint32_t bits) {
  const uint32_t count = static_cast<uint32_t>(std::popcount(bits));
  char **names = count != 0 ? new char *[count] : nullptr;
  uint32_t n = 0;
  // Stops once every set bit is served. A bit that the table lacks yields no name, which is why n
  // and not count is passed on.
  for (uint32_t i = 0; i < reqAttrCnt && n < count; ++i)
    if (bits & reqAttrList[i].bit) names[n++] = strdup(reqAttrList[i].name);
  info.setAttrNames(names, n);
  traceInfo(1, "ClassInfo::setAttrName() %s: %u attribute names", nameOf(&info), n);
}

int QryClsPAttrResp::processResponse() {
  mc_class_query_rsp_1_t *record = getClassQuery();
  pCond->answer(SLOT, [&] {
    if (record == nullptr || record->mc_error.mc_errnum != 0) {
      pClass->setClsAttrAvail(false);
      pError.reset(pkgError(MSG_CLASS_PATTR_FAILED, MSG_CLASS_PATTR_FAILED, "QryClsPAttrResp::processResponse",
                            __LINE__, __FILE__, nullptr, nameOf(pClass)));
      return;
    }
    for (uint32_t i = 0; i < record->mc_attr_count; ++i) {
      const mc_attribute_t &attr = record->mc_attrs[i];
      const char *name = attr.mc_at_name;
      if (named(name, "ResourceType")) {
        pClass->setType(attr.mc_at_value.u32);
      } else if (named(name, "ClassStartSequence")) {
        pClass->setStartSeq(&attr.mc_at_value);
      } else if (named(name, "SupportingClasses")) {
        pClass->setSupportCls(&attr.mc_at_value);
      } else if (named(name, "ShareCount")) {
        pClass->setShareCnt(&attr.mc_at_value);
      } else if (named(name, "ControlTimeout")) {
        pClass->modifyTO(&attr.mc_at_value);
      } else if (named(name, "RetryCount")) {
        pClass->modifyRetryCnt(&attr.mc_at_value);
      } else if (named(name, "DependsOn")) {
        // The presence of the attribute is enough; its value is not looked at.
        pClass->modifyDependsOn(true);
      }
    }
    // Marked last, once all values are in place; from then on the reader skips this question.
    pClass->setClsAttrAvail(true);
  });
  return 0;
}

int QdefPAttrResp::processResponse() {
  const auto *records = getResp();
  pCond->answer(SLOT, [&] {
    uint32_t bits = 0;
    bool failed = false;
    // A null answer without a failed record ends in an empty name list, not in an error.
    for (uint32_t i = 0; records != nullptr && i < getResponseCount(); ++i) {
      if (records[i].mc_error.mc_errnum != 0) {
        traceInfo(1, "QdefPAttrResp::processResponse() %s: error 0x%x", nameOf(pClass), records[i].mc_error.mc_errnum);
        failed = true;
        continue;
      }
      for (uint32_t a = 0; a < reqAttrCnt; ++a)
        if (named(records[i].mc_program_name, reqAttrList[a].name)) bits |= reqAttrList[a].bit;
    }
    // One failed record discards the names gathered from the others, so a partial list is never
    // stored.
    if (failed) {
      pError.reset(pkgError(MSG_RSRC_PATTR_DEF_FAILED, MSG_RSRC_PATTR_DEF_FAILED, "QdefPAttrResp::processResponse",
                            __LINE__, __FILE__, nullptr, nameOf(pClass)));
      return;  // the names stay missing: the next call asks again
    }
    setAttrName(*pClass, bits);
  });
  return 0;
}

int QdefDAttrResp::processResponse() {
  const char *wanted = quorum_ ? "OpQuorumState" : "OpState";
  const auto *records = getResp();
  pCond->answer(quorum_ ? QdefDAttrRBOQResp::SLOT : SLOT, [&] {
    bool found = false;
    for (uint32_t i = 0; records != nullptr && i < getResponseCount(); ++i) {
      if (records[i].mc_error.mc_errnum != 0) {
        traceInfo(1, "QdefDAttrResp::processResponse() %s %s: error 0x%x", nameOf(pClass), wanted,
                  records[i].mc_error.mc_errnum);
        // A failed record is only passed over; what counts is whether some good record names the
        // attribute.
        continue;
      }
      if (named(records[i].mc_program_name, wanted)) found = true;
    }
    // Absence is a valid result for the quorum state and is recorded as false; makeResource relies
    // on it to mark members as not supported.
    if (quorum_) {
      pClass->setStateQueried(QdefDAttrRBOQResp::STATE_BIT);
      pClass->setOpQuorumState(found);
      return;
    }
    // Set even if OpState was not found, so the class is asked once; the absence itself is
    // reported as an error.
    pClass->setStateQueried(STATE_BIT);
    if (!found)
      pError.reset(pkgError(MSG_NO_OPSTATE, MSG_NO_OPSTATE, "QdefDAttrResp::processResponse", __LINE__, __FILE__,
                            nullptr));
  });
  return 0;
}
