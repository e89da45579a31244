// The change frame of a resource control point: checks, one replicated update of the row
// under the lock of the trees it touches, then the model object's change.
#include <exception>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResList.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;

namespace {

constexpr int ERROR_REPEATED = 0x18004;
constexpr uint32_t PROP_NOT_SETTABLE = 0x20;
constexpr int ERROR_REPLACE_MODE = 0x1e;
// The reason the replace timer is started again with after a change.
constexpr int REPLACE_TIMER_CHANGED = 2;

// Success needs both the code returned by endUpdate and the update object's own code; either alone
// is not enough.
bool updateEnded(upd_rc_t rc, const UpdObj &update) {
  return rc != UPD_INVALID_RC && rc != UPD_CANCEL_RC && update.getRC() == UPD_SUCCESSFUL_RC;
}

}  // namespace

// Returns null for an acceptable value, otherwise an error the caller releases. The range check
// comes first because the id then indexes both the class definition and `seen`, which must hold
// persResAttrCount entries.
cu_error_t *ResourceRcp::checkValue(const rm_attribute_value_t &value, std::vector<bool> &seen) {
  const dorv_rmf::RMClassDef &def = *getRccp()->getClassDef();
  const int32_t id = value.attribute_id;
  if (id < 0 || static_cast<uint32_t>(id) >= def.persResAttrCount)
    return pkgCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE, __func__, __LINE__, __FILE__, nullptr);
  const dorv_rmf::RMPersAttrDefs &attr = def.pPersResAttrs[id];
  if (seen[id]) return pkgError(ERROR_REPEATED, MSG_ATTR_REPEATED, __func__, __LINE__, __FILE__, nullptr, attr.pName);
  // Marked before the remaining checks, so a second occurrence is refused as repeated even when
  // the first was refused for another reason.
  seen[id] = true;
  // The varieties are a bit mask indexed by the resource's variety: variety 2 tests bit 2, the
  // mask value 4.
  if (((attr.varieties >> getResourceVariety()) & 1) == 0)
    return pkgCommonError(dorv_rmf2v::RM_ERR_WRONG_VARIETY, __func__, __LINE__, __FILE__, nullptr);
  if ((attr.properties & PROP_NOT_SETTABLE) != 0)
    return pkgCommonError(dorv_rmf2v::RM_ERR_NOT_SETTABLE, __func__, __LINE__, __FILE__, nullptr);
  if (value.data_type != attr.dataType)
    return pkgCommonError(dorv_rmf2v::RM_ERR_WRONG_TYPE, __func__, __LINE__, __FILE__, nullptr);
  return checkSetValue(value);
}

// Changes the resource's definition within the running replacement instead of its row. The first
// error stops the checks, and a failed change ends the whole replacement, not just this request.
void ResourceRcp::changeInReplacement(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                                      uint32_t count) {
  ReplaceConfig &replace = *gpReplaceConfig;
  // The timer stays stopped while the change is worked on and is started again only after a
  // success.
  replace.cancelReplTimer();
  cu_error_t *error = nullptr;
  if (!replace.isInReplaceConfigMode()) {
    error = pkgError(ERROR_REPLACE_MODE, MSG_REPLACE_MODE, __func__, __LINE__, __FILE__, nullptr);
  } else {
    std::vector<bool> seen(getRccp()->getClassDef()->persResAttrCount, false);
    for (uint32_t i = 0; i < count && error == nullptr; ++i) {
      error = checkValue(values[i], seen);
      if (error == nullptr) error = checkReplaceValue(values[i]);
    }
    // Runs once every value has passed by itself, since this check takes the list as a whole.
    if (error == nullptr && !replaceChangeAllowed(values, count))
      error = pkgCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE, __func__, __LINE__, __FILE__, nullptr);
    if (error == nullptr)
      error = replace.changeResourceReplace(frameClass()->getClassNumber(), *getResourceHandle(), values, count);
  }
  if (error != nullptr) {
    // One error answers the whole request under the first attribute's id, whichever value caused
    // it; an empty list uses id 0.
    response->attributeIdResponse(count > 0 ? values[0].attribute_id : 0, error);
    response->responseComplete();
    cu_rel_error_1(error);
    // The mode is asked again because the error may be the very refusal for not being in replace
    // mode, and then there is nothing to abort.
    if (replace.isInReplaceConfigMode())
      if (cu_error_t *ended = replace.abortReplaceConfig()) cu_rel_error_1(ended);
    return;
  }
  response->responseComplete();
  replace.startReplTimer(REPLACE_TIMER_CHANGED);
}

// Takes one of two paths: the replacement's record through changeInReplacement, or the row through
// commitChange. On the second path the values are committed together or not at all, and
// notifications follow only after a commit.
void ResourceRcp::setAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                                     uint32_t count) {
  TOLVA *tolva = frameClass()->getTOLVA();
  if (hasReplaceBranch() && frameClass()->leadsReplacement() && tolva != nullptr && tolva->isInConfigQuorum())
    return changeInReplacement(response, values, count);
  cu_error_t *refusal = frameClass()->replaceGuard();
  if (refusal == nullptr) refusal = heldBack();
  // mayRunHere is asked only when nothing has refused the change yet. It can return false without
  // setting a refusal; no answer is then added here.
  if (refusal != nullptr || !frameClass()->mayRunHere(response, commandCheck(values, count), false, &refusal)) {
    if (refusal != nullptr) {
      response->attributeIdResponse(0, refusal);
      response->responseComplete();
      cu_rel_error_1(refusal);
    }
    return;
  }
  std::vector<bool> seen(getRccp()->getClassDef()->persResAttrCount, false);
  bool failed = false;
  RMAttrList accepted;
  for (uint32_t i = 0; i < count; ++i) {
    // Checking goes on after a bad value so that the client gets an error for each one. With three
    // values and the second bad, one error is answered and none of the three is committed.
    if (cu_error_t *error = checkValue(values[i], seen)) {
      response->attributeIdResponse(values[i].attribute_id, error);
      cu_rel_error_1(error);
      failed = true;
      continue;
    }
    accepted.add(values[i].attribute_id, values[i].data_type, values[i].value);
  }
  if (!failed && !accepted.empty()) {
    if (cu_error_t *error = commitChange(accepted)) {
      // The accepted values share a single update, so its failure is reported against each of
      // them.
      for (uint32_t i = 0; i < accepted.count(); ++i) response->attributeIdResponse(accepted[i].attribute_id, error);
      cu_rel_error_1(error);
      failed = true;
    }
  }
  // When removedByChange() holds, the response is completed but the attribute notifications and
  // the ConfigChanged report below are skipped.
  if (!failed && !accepted.empty() && removedByChange()) {
    response->responseComplete();
    return;
  }
  response->responseComplete();
  if (failed || accepted.empty()) return;
  RMAttrList notified;
  for (uint32_t i = 0; i < accepted.count(); ++i)
    if (testNotificationFlag(accepted[i].attribute_id))
      notified.add(accepted[i].attribute_id, accepted[i].data_type, accepted[i].value);
  if (!notified.empty()) notifyPersistentResourceAttrsModified(notified.data(), notified.count());
  reportConfigChanged();
}

// Runs one replicated update: begin, complete and verify the values, lock the trees, change the
// row, end the update, then apply the values to the model. Returns null on success, otherwise an
// error the caller releases. The work is done on a copy, so values added by completeChange do not
// reach the caller's list.
cu_error_t *ResourceRcp::commitChange(const RMAttrList &given) {
  UpdObj update(COMMAND_UPD);
  const upd_rc_t begun = gpUpdCtl->bgnUpdate(&update);
  if (begun == UPD_INVALID_RC || begun == UPD_CANCEL_RC)
    return pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, __func__, __LINE__, __FILE__, nullptr);
  bool ended = false, locked = false;
  cu_error_t *error = nullptr;
  ResList trees;
  RMAttrList values(given);
  try {
    completeChange(values);
    error = verifyChange(values);
    if (error == nullptr) {
      gatherTrees(values, trees);
      // Also true when no lock is needed, that is without trees or when locksTrees() is false. If
      // a lock is needed but there is no engine queue, it stays false and the change is refused.
      locked = trees.empty() || !locksTrees() || (gpKARVQ != nullptr && gpKARVQ->LockTrees(trees));
      if (!locked) error = pkgError(MSG_TREES_LOCKED, MSG_TREES_LOCKED, __func__, __LINE__, __FILE__, nullptr);
    }
    if (error == nullptr) {
      const RMAttrList row = rowChange(values);
      gpRMVerUpd->chgResource(frameClass()->getClassNumber(), getResourceHandle(), row.data(), row.count());
      const upd_rc_t rc = gpUpdCtl->endUpdate(&update);
      // Set as soon as endUpdate has returned, so that an exception from a later step does not
      // lead to cancelUpd below. If endUpdate itself throws, the update is still cancelled.
      ended = true;
      const bool committed = updateEnded(rc, update);
      gpUpdCtl->finishCommand(&update, ended);
      if (committed) {
        // The model object changes only after the update has succeeded, so a refused update leaves
        // it as it was.
        applyChange(values);
      } else {
        error = pkgError(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED, __func__, __LINE__, __FILE__, nullptr);
      }
    }
  } catch (const std::exception &) {
    // `mapped` keeps its own error, so the caller is given a duplicate that outlives this block.
    dorv_rmf2v::RMErrorPtr mapped = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    frameClass()->getTOLVA()->setUpdInvalid();
    cu_dup_error_1(mapped.get(), &error);
  }
  // Called on success and failure alike, whereas abandonChange below runs only when there is an
  // error.
  changeDone();
  if (!ended) gpUpdCtl->cancelUpd(&update);
  // `locked` may be true with no trees, hence the second test. Without an engine queue the list
  // gathered above is released here instead.
  if (locked && !trees.empty()) {
    if (gpKARVQ != nullptr)
      gpKARVQ->informKARV(trees, true);
    else
      TOLVA::releaseRsrcList(&trees);
  }
  if (error != nullptr) abandonChange();
  return error;
}

// Raises ConfigChanged to 1 through setDynAttrValue, then puts 0 straight into the stored values,
// bypassing that call, so the next change starts from 0 again. Nothing happens when the attribute
// is unknown or not monitored.
void ResourceRcp::reportConfigChanged() {
  const int32_t id = dynAttrId("ConfigChanged");
  if (id < 0 || !testMonitoringFlag(id)) return;
  zv_value_t value{};
  value.u32 = 1;
  setDynAttrValue(id, value);
  value.u32 = 0;
  RMAttrList quiet;
  quiet.add(id, ZV_UINT32, value);
  // Taken only for the direct store, after setDynAttrValue has returned.
  dorv_base::MutexLock lock(its_Lock);
  its_DynValues[id] = std::move(quiet);
}
