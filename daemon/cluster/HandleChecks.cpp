/*
 * Decides whether a handle may fill a role, finds the model object it names, and tests that
 * handles name existing resources. isValidRHforKind takes the class id out of the handle, lets
 * isValidClassforKind apply the class rules, and then looks at the object found. The class rules
 * go through MemberClassReader, so a plain yes-or-no question can wait for the platform and can
 * raise. validateRsrcRH settles handles of the daemon's own classes from the directory and sends
 * the rest in one batch.
 */
#include "daemon/cluster/HandleChecks.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/MemberClassReader.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ValidRHResp.h"
#include "daemon/cluster/internal/WqtBatch.h"
#include "daemon/model/Resource.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"

namespace {

constexpr const char *NODE_CLASS = "VEK.PeerNode";

[[noreturn]] void raiseInvalidClass(uint16_t classId, const char *function) {
  throwError(MSG_INVALID_CLASS_ID, MSG_INVALID_CLASS_ID, function, __LINE__, __FILE__, nullptr,
             static_cast<unsigned>(classId));
}

}  // namespace

bool HandleChecks::isClass(uint16_t classId, int index) {
  const uint16_t recorded = its_Host.getTOLVAclass(index);
  // An unrecorded class reads as 0; without the first test a class id of 0 would match every
  // unrecorded index.
  return recorded != 0 && recorded == classId;
}

// A refused role gives false, but an unknown class id raises from getRsrcClsAttr in each handled
// case. Callers must be ready for both.
bool HandleChecks::isValidClassforKind(uint16_t classId, ResKind kind) {
  ClassInfo *info = nullptr;
  switch (kind) {
    case TGTMBR:
      its_Classes.getRsrcClsAttr(classId, info, false);
      return !isClass(classId, LISTMGDREL) && !isClass(classId, LISTMGDRSRC);
    case RESOURCE:
    case SOURCE:
      // The true asks for a control interface: a class outside the daemon's own that lacks one
      // raises here instead of returning false.
      its_Classes.getRsrcClsAttr(classId, info, true);
      return !isClass(classId, LISTEQU) && !isClass(classId, LISTMGDRSRC) &&
             !isClass(classId, LISTMGDREL) && !isClass(classId, LISTNODE);
    case EQUMBR:
      its_Classes.getRsrcClsAttr(classId, info, false);
      // `info` was just refreshed, so hasDependsOn can reflect the class's DependsOn attribute; a
      // class that has it cannot supply equivalency members. Node classes are not excluded here,
      // unlike for RESOURCE and SOURCE.
      return !isClass(classId, LISTEQU) && !isClass(classId, LISTRG) &&
             !isClass(classId, LISTMGDRSRC) && !isClass(classId, LISTMGDREL) &&
             !(info != nullptr && info->hasDependsOn());
    default:
      return false;
  }
}

// True with a null `object` means the handle is acceptable but no object was found or asked for.
// Without `find` the check ends at the class rules, so whether the resource is already managed
// plays no part.
bool HandleChecks::isValidRHforKind(const zv_resource_handle_t *handle, ResKind kind, ResBase *&object, bool find) {
  ObjectDirectory &directory = its_Host.directory();
  object = nullptr;
  const uint16_t classId = cu_get_resource_class_id_1(handle);
  switch (kind) {
    case TGTMBR:
      if (isClass(classId, LISTEQU)) {
        if (find) object = directory.findRsrcByRH(LISTEQU, handle);
        return true;
      }
      // A target may also be a group, so TGTMBR goes on to the group test and the class rules of
      // its own kind.
      [[fallthrough]];
    case RESOURCE:
    case SOURCE:
      if (isClass(classId, LISTRG)) {
        if (find) object = directory.findRsrcByRH(LISTRG, handle);
        return true;
      }
      if (!isValidClassforKind(classId, kind)) return false;
      break;
    case EQUMBR:
      if (!isValidClassforKind(classId, kind)) return false;
      break;
    default:
      return false;
  }
  if (!find) return true;
  object = directory.findRsrcByRH(LISTMGDRSRC, handle);
  if (object != nullptr) {
    const bool managed = object->getKind() == RESOURCE && static_cast<Resource *>(object)->isMgdRes(true);
    // An object that is known but not managed suits every role handled here except SOURCE.
    if (!managed) return kind != SOURCE;
    // A managed resource is accepted as TGTMBR or SOURCE and refused as RESOURCE or EQUMBR. For
    // RESOURCE the object is still handed out with the false, while for EQUMBR it is cleared.
    if (kind == EQUMBR) object = nullptr;
    return kind == TGTMBR || kind == SOURCE;
  }
  // Nodes are looked up in their own list, so a node handle that was not among the managed
  // resources gets a second lookup.
  if (kind == EQUMBR) {
    ClassInfo *info = directory.getClsInfo(classId);
    if (info == nullptr) raiseInvalidClass(classId, "TOLVA::isValidRHforKind");
    if (info->getClsName() != nullptr && std::strcmp(info->getClsName(), NODE_CLASS) == 0)
      object = directory.findRsrcByRH(LISTNODE, handle);
  }
  return true;
}

// `relax` forgives an unknown class, a missing resource and an error in the answer. A failed send
// and a timeout raise in either case.
void HandleChecks::validateRsrcRH(const zv_resource_handle_t *rsrcHndl, uint32_t cnt, bool relax, bool &gone) {
  ObjectDirectory &directory = its_Host.directory();
  traceInfo(1, "TOLVA::validateRsrcRH() cnt = %u relax = %d", cnt, relax);
  gone = false;
  std::vector<zv_resource_handle_t> asked;
  asked.reserve(cnt);
  for (uint32_t i = 0; i < cnt; ++i) {
    const zv_resource_handle_t &handle = rsrcHndl[i];
    const uint16_t classId = cu_get_resource_class_id_1(&handle);
    ClassInfo *info = directory.getClsInfo(classId);
    if (info == nullptr && !relax) raiseInvalidClass(classId, "TOLVA::validateRsrcRH");
    // Handles of own classes never reach the platform and do not affect `gone`, which comes from
    // the platform's answer alone.
    if (info != nullptr && info->isMyClass()) {
      const bool known = directory.findRsrcByRH(LISTRG, &handle) || directory.findRsrcByRH(LISTMGDRSRC, &handle) ||
                         directory.findRsrcByRH(LISTMGDREL, &handle) || directory.findRsrcByRH(LISTEQU, &handle);
      if (!known && !relax)
        throwError(MSG_RESOURCE_NOT_EXIST, MSG_RESOURCE_NOT_EXIST, "TOLVA::validateRsrcRH", __LINE__, __FILE__,
                   nullptr);
      continue;
    }
    // A relaxed handle of a class the daemon does not know is left to the platform.
    asked.push_back(handle);
  }
  if (asked.empty()) {
    traceInfo(1, "TOLVA::validateRsrcRH() nothing to ask");
    return;
  }

  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  // Held from before the count is set until waitFor, so that an answer cannot be counted before
  // the wait is prepared.
  dorv_base::UniqueMutexLock lock(bundle.aMutex);
  // Slot 0 counts handles, not requests: three handles of which one is of an own class start it at
  // 2.
  bundle.setCount(0, static_cast<int32_t>(asked.size()));
  ValidRHResp *response =
      batch->add(std::make_unique<RMACValidateRHRequestV1>(asked.data(), static_cast<uint32_t>(asked.size())),
                 std::make_unique<ValidRHResp>(batch->sharedBundle()));
  if (response == nullptr || !batch->send())
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, "TOLVA::validateRsrcRH", __LINE__, __FILE__, nullptr,
               "sendCommandGroup", EIO);
  const ConditionBundle::WaitEnd end = bundle.waitFor(lock, static_cast<int>(daemonTimings().handleValidationWait.count()), {0});
  traceInfo(1, "TOLVA::validateRsrcRH() woken, count = %d", bundle.count(0));
  bundle.abandon(lock);
  if (end == ConditionBundle::WaitEnd::TIMED_OUT)
    throwError(MSG_REGISTRATION_TIMEOUT, MSG_REGISTRATION_TIMEOUT, "TOLVA::validateRsrcRH", __LINE__, __FILE__,
               nullptr);

  ErrorPtr error = response->takeError();
  // Written before the error is thrown, so a caller that catches the error can still read `gone`.
  // The missing handles are likewise recorded in the directory first.
  gone = response->isGone();
  for (const zv_resource_handle_t &handle : response->goneHandles()) directory.addToNotExist(handle);
  lock.unlock();
  if (error && !relax) throw TOLVAError("TOLVA::validateRsrcRH", __LINE__, __FILE__, error.release(), ombrelTrace());
  if (error) traceInfo(1, "TOLVA::validateRsrcRH() relaxed: %s", errorText(error.get()));
  traceInfo(1, "TOLVA::validateRsrcRH() done");
}
