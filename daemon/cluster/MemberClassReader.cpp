/*
 * Completes a ClassInfo by asking the platform for what it lacks, and blocks the caller until the
 * answers are in or the wait runs out. The overload by name only finds the id and passes on to the
 * one by id. That one settles the daemon's own classes and the control interface test without a
 * query, then puts the missing questions into one batch. Each question has its own bundle slot,
 * and its response object writes into the ClassInfo and ends that slot's wait.
 */
#include "daemon/cluster/MemberClassReader.h"

#include <cerrno>
#include <mutex>

#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/MemberClassResponses.h"
#include "daemon/cluster/internal/WqtBatch.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"

namespace {

// Reads errno, so it must be called straight after the failing step.
[[noreturn]] void raiseFailed(const char *what) {
  throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, "TOLVA::getRsrcClsAttr", __LINE__, __FILE__, nullptr, what,
             errno);
}

}  // namespace

void MemberClassReader::getRsrcClsAttr(const char *className, ClassInfo *&pInfo, bool chkCtrl) {
  ClassInfo *info = className != nullptr ? its_Classes.findClassByName(className) : nullptr;
  if (info == nullptr) {
    // A name the class map does not hold has no id to ask about.
    pInfo = nullptr;
    throwError(MSG_CLASS_NOT_RECOGNIZED, MSG_CLASS_NOT_RECOGNIZED, "TOLVA::getRsrcClsAttr", __LINE__, __FILE__,
               nullptr, className != nullptr ? className : "");
  }
  getRsrcClsAttr(info->getClassId(), pInfo, chkCtrl);
}

// May block for the whole query wait, also behind another caller's query.
void MemberClassReader::getRsrcClsAttr(uint16_t classId, ClassInfo *&pInfo, bool chkCtrl) {
  ClassInfo *info = its_Classes.getClsInfo(classId);
  if (info == nullptr)
    throwError(MSG_INVALID_CLASS_ID, MSG_INVALID_CLASS_ID, "TOLVA::getRsrcClsAttr", __LINE__, __FILE__, nullptr,
               static_cast<unsigned>(classId));
  // Set before the checks that can still raise, so a caller that catches a later error has the
  // class. An unknown id leaves pInfo as it was, whereas an unknown name sets it to null.
  pInfo = info;
  const char *name = info->getClsName() ? info->getClsName() : "";
  // Own classes need no query, and they pass even with `chkCtrl` set.
  if (info->isMyClass()) return;
  if (chkCtrl && !(info->getProperties() & MC_RSRC_CLASS_HAS_CTRL_INTERFACE))
    throwError(MSG_NO_CONTROL_INTERFACE, MSG_NO_CONTROL_INTERFACE, "TOLVA::getRsrcClsAttr", __LINE__, __FILE__, nullptr, name);
  // Provisional: a ResourceType among the class attributes answered below sets the type again.
  if (info->getMgmtType() == MC_RSRC_CLASS_MTYPE_SUBDIVIDED) info->setType(WQT_TYPE_FIXED);

  // Taken before the "is it known" tests: a second caller for the same class waits here, then
  // finds the answers recorded and need not ask again. It is always taken before the bundle's
  // mutex; keep that order.
  dorv_base::MutexLock serial(its_QueryLock);
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  const ConditionBundlePtr &shared = batch->sharedBundle();
  // Held while the batch is built and sent, so no answer can be counted before its slot is set.
  dorv_base::UniqueMutexLock lock(bundle.aMutex);
  // Slots of questions not asked stay at 0 and do not hold up the wait. If only the quorum state
  // is missing, the counts are three zeros and a single 1.
  for (int slot = 0; slot < 4; ++slot) bundle.setCount(slot, 0);

  QryClsPAttrResp *classAttrs = nullptr;
  QdefPAttrResp *attrDefs = nullptr;
  QdefDAttrResp *opState = nullptr;
  if (!info->clsAttrAvail()) {
    classAttrs = batch->add(std::make_unique<RMACQueryPersistentClassAttrsRequestV1>(name, nullptr, 0),
                            std::make_unique<QryClsPAttrResp>(info, shared));
    if (classAttrs == nullptr) raiseFailed("new RMACQueryPersistentClassAttrsRequest");
    bundle.setCount(QryClsPAttrResp::SLOT, 1);
  } else {
    traceInfo(2, "TOLVA::getRsrcClsAttr() %s: class attributes known", name);
  }
  if (!info->attrNameAvail()) {
    // Every persistent resource attribute's definition; the answer picks the wanted ones.
    attrDefs = batch->add(std::make_unique<RMACQdefPAttrRequestV1>(name, MC_QDEF_OPTS_NODSCRP, 0, nullptr, 0),
                          std::make_unique<QdefPAttrResp>(info, shared));
    if (attrDefs == nullptr) raiseFailed("new RMACQdefPAttrRequest");
    bundle.setCount(QdefPAttrResp::SLOT, 1);
  } else {
    traceInfo(2, "TOLVA::getRsrcClsAttr() %s: attribute names known", name);
  }
  // The two state attributes, each asked once per class.
  auto askState = [&](const char *attribute, uint32_t bit, int slot, std::unique_ptr<QdefDAttrResp> response)
                      REQUIRES(bundle.aMutex) {
    // Null stands for "not asked", which the error table below treats as "no error".
    if (info->stateQueried(bit)) {
      traceInfo(2, "TOLVA::getRsrcClsAttr() %s: %s known", name, attribute);
      return static_cast<QdefDAttrResp *>(nullptr);
    }
    char *wanted = const_cast<char *>(attribute);
    QdefDAttrResp *added =
        batch->add(std::make_unique<RMACQdefDAttrRequestV1>(name, MC_QDEF_OPTS_NODSCRP, 0, &wanted, 1),
                   std::move(response));
    if (added == nullptr) raiseFailed("new RMACQdefDAttrRequest");
    bundle.setCount(slot, 1);
    return added;
  };
  opState = askState("OpState", QdefDAttrResp::STATE_BIT, QdefDAttrResp::SLOT,
                     std::make_unique<QdefDAttrResp>(info, shared));
  // The returned response is dropped on purpose: a class without OpQuorumState is acceptable, so
  // its result is read from the ClassInfo alone.
  askState("OpQuorumState", QdefDAttrRBOQResp::STATE_BIT, QdefDAttrRBOQResp::SLOT,
           std::make_unique<QdefDAttrRBOQResp>(info, shared));
  // Everything was known already, so there is nothing to send or wait for.
  if (batch->empty()) return;
  if (!batch->send()) raiseFailed("sendCommandGroup");

  const ConditionBundle::WaitEnd end =
      bundle.waitFor(lock, static_cast<int>(daemonTimings().classQueryWait.count()),
                     {QryClsPAttrResp::SLOT, QdefPAttrResp::SLOT, QdefDAttrResp::SLOT, QdefDAttrRBOQResp::SLOT});
  // Runs before the timeout test, so that both outcomes leave the bundle abandoned.
  bundle.abandon(lock);
  if (end == ConditionBundle::WaitEnd::TIMED_OUT)
    throwError(MSG_ATTR_QUERY_TIMEOUT, MSG_ATTR_QUERY_TIMEOUT, "TOLVA::getRsrcClsAttr", __LINE__, __FILE__, nullptr,
               name);
  // The first failed answer, in slot order; the quorum-state answer never fails the call.
  uint32_t errorBits = 0;
  cu_error_t *failed = nullptr;
  // The bits serve the trace only: failed class attributes and a failed OpState give 1 | 4 = 0x5,
  // and the class attribute error is the one raised.
  const struct {
    cu_error_t *error;
    uint32_t bit;
    const char *response;
  } answers[] = {{classAttrs ? classAttrs->getError() : nullptr, 1, "QryClsPAttrResp"},
                 {attrDefs ? attrDefs->getError() : nullptr, 2, "QdefPAttrResp"},
                 {opState ? opState->getError() : nullptr, 4, "QdefDAttrResp"}};
  for (const auto &answer : answers) {
    if (answer.error == nullptr) continue;
    traceInfo(1, "TOLVA::getRsrcClsAttr() %s failed for %s", answer.response, name);
    errorBits |= answer.bit;
    if (failed == nullptr) failed = answer.error;
  }
  traceInfo(1, "TOLVA::getRsrcClsAttr() %s error bits 0x%x", name, errorBits);
  if (failed == nullptr) return;
  cu_error_t *copy = nullptr;
  // The response still owns its error, so the exception gets a copy, made while the bundle's mutex
  // is held.
  cu_dup_error_1(failed, &copy);
  lock.unlock();
  throw TOLVAError("TOLVA::getRsrcClsAttr", __LINE__, __FILE__, copy, ombrelTrace());
}
