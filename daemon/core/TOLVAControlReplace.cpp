// QelReplaceConfig on the master: the begin, end and abort of a replacement of the whole
// configuration. The end deletes the old configuration's rows in the replacement's update
// and commits it with the new rows; this daemon then ends, dorvd starts it again and the new
// master reads the new configuration from the registry. With gKeepDaemonAlive it stays and
// reads the new configuration into its model instead.
#include <exception>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ControlActionInput.h"
#include "daemon/core/internal/OmbrelDaemon.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Equivalency.h"
#include "daemon/peer/Provider.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TimeBlock.h"
#include "daemon/support/Worker.h"
#include "platform/registry/store/RMTable.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcp.h"

using dorv_rmf2v::RMActionResponse;

namespace {

constexpr int ERROR_FEATURE_NOT_ENABLED = 0x1000e;

// The configuration classes whose old rows an end deletes, in the order it deletes them.
struct ConfigClass {
  const char *name;
  uint32_t classNumber;
};
constexpr ConfigClass kOldRows[] = {
    {"VEK.Equivalency", REG_EQUIVALENCY},
    {"VEK.ResourceGroup", REG_RESOURCE_GROUP},
    {"VEK.ManagedResource", REG_MANAGED_RESOURCE},
    {"VEK.ManagedRelationship", REG_MANAGED_RELATIONSHIP},
};

// The handles of the committed rows of a class (the new configuration's rows wait in the
// replacement's update until it commits).
std::vector<zv_resource_handle_t> storedHandles(dorv_rmf2v::RMRccp &rccp) {
  std::vector<zv_resource_handle_t> handles;
  dorv_rmf::RMTable *table = rccp.getResourceTable();
  if (table == nullptr) return handles;
  const char *column = "ResourceHandle";
  dorv_rmf::RMTable *rows = table->select(&column, 1, nullptr);
  try {
    for (uint32_t row = 0; row < rows->getRowCount(); ++row) {
      rm_attribute_value_t value{};
      rows->getFieldsByIndex(row, &value, 1);
      if (value.data_type == ZV_RSRC_HANDLE_PTR && value.value.handle != nullptr) handles.push_back(*value.value.handle);
      cu_free_attribute_values_1(&value, 1);
    }
  } catch (...) {
    rccp.getRmcp()->getTree()->closeTable(rows);
    throw;
  }
  rccp.getRmcp()->getTree()->closeTable(rows);
  return handles;
}

// After a committed end the daemon leaves its group a second after the answer and ends a
// second later with status 0, so that dorvd starts it again and the new master reads the
// new configuration.
class ReplacementExit : public TimeBlock {
 public:
  ReplacementExit() : TimeBlock(1) {}
  int getReason() override { return 0; }
  void doTime() override {
    if (!itsLeft) {
      itsLeft = true;
      if (gpTOLVA != nullptr && gpTOLVA->isJoined())
        if (Provider *member = gpTOLVA->getGroupMember()) member->leaveForStop();
      setTime(1);
      gpTimerWorkerThread->startTimer(this, false);
      return;
    }
    traceInfo(1, "ReplacementExit::doTime() the daemon ends for the new configuration");
    if (pRMDaemon != nullptr) pRMDaemon->exitLoop(0);
    delete this;
  }

 private:
  bool itsLeft = false;
};

// The model's objects of the old configuration no longer have control points once the end
// committed (the framework retires those of deleted rows): nothing may reach them through
// the objects until the daemon ends.
void unlinkOldObjects(TOLVA &tolva) {
  Equivalency *nodes = tolva.getDefaultEqu();
  for (Lists list : {LISTEQU, LISTRG, LISTMGDRSRC, LISTMGDREL})
    for (ResBase *object : tolva.snapshot(list))
      if (object != nodes) object->setpRcp(nullptr, object->getRsrcHndl());
}

// With gKeepDaemonAlive the new configuration is read into the model two seconds after the
// end's answer, on the worker (TOLVA::scheduleNewCfgInit).
class ReplacementRebuild : public TimeBlock {
 public:
  ReplacementRebuild() : TimeBlock(2) {}
  int getReason() override { return 0; }
  void doTime() override {
    if (gpTOLVA != nullptr) gpTOLVA->scheduleNewCfgInit();
    delete this;
  }
};

// Outside a replacement no replace client stays recorded.
void forgetClient(ReplaceConfig &replace) {
  replace.setQelCfgClientId(0);
  replace.setReplaceClient(0);
}

}  // namespace

cu_error_t *TOLVAControlRccp::queueReplaceEnd(bool settingsChanged) {
  if (!settingsChanged)
    if (cu_error_t *error = replTolvaCtrlDef()) return error;
  if (gpRMVerUpd == nullptr || getRmcp() == nullptr) return nullptr;
  Equivalency *nodes = getTOLVA()->getDefaultEqu();
  const zv_resource_handle_t *kept = nodes != nullptr ? nodes->getRsrcHndl() : nullptr;
  try {
    for (const ConfigClass &configClass : kOldRows) {
      dorv_rmf2v::RMRccp *rccp = getRmcp()->getRccp(configClass.name);
      if (rccp == nullptr) continue;
      for (const zv_resource_handle_t &handle : storedHandles(*rccp))
        if (kept == nullptr || !cu_rsrcs_are_same_1(kept, &handle))
          gpRMVerUpd->delResource(configClass.classNumber, &handle);
    }
  } catch (const std::exception &e) {
    return dorv_rmf2v::RMMapExceptionToError(e);
  }
  return nullptr;
}

void TOLVAControlRccp::qelReplaceConfig(RMActionResponse *response, int32_t, const zv_structured_data_t *input,
                                        const char *name) {
  TOLVA &tolva = *getTOLVA();
  if (!tolva.codeEnabled(CODE_LEVEL_1_2_0_0))
    return answerActionError(response, pkgError(ERROR_FEATURE_NOT_ENABLED, MSG_FEATURE_NOT_ENABLED, __func__,
                                                __LINE__, __FILE__, nullptr));
  if (!hasShape(input, {ZV_CHAR_PTR, ZV_UINT32})) return answerActionError(response, actionInputError(name));
  const uint32_t action = input->elements[1].value.u32;
  traceInfo(1, "TOLVAControlRccp::qelReplaceConfig() user %s action %u",
            input->elements[0].value.text != nullptr ? input->elements[0].value.text : "", action);
  if (action == REPLACE_ACTION_NONE || action > REPLACE_ACTION_ABORT)
    return answerActionError(response, actionInputError(name));
  ReplaceConfig *replace = gpReplaceConfig;
  if (replace == nullptr) return answerActionError(response, actionInputError(name));
  cu_error_t *error = nullptr;
  if (action == REPLACE_ACTION_BEGIN) {
    error = replace->beginReplaceConfig();
    if (error != nullptr) forgetClient(*replace);
    else replace->startReplTimer(REPL_TIMER_BEGIN);
  } else {
    replace->cancelReplTimer();
    if (!replace->isInReplaceConfigMode()) forgetClient(*replace);
    if (action == REPLACE_ACTION_END) {
      // A daemon that stays takes no configuration command until its model is read again.
      if (gKeepDaemonAlive) tolva.setNewCfgInit(1);
      error = replace->endReplaceConfig([this](bool settingsChanged) { return queueReplaceEnd(settingsChanged); });
      if (error != nullptr && gKeepDaemonAlive) tolva.setNewCfgInit(0);
    } else if (replace->isInReplaceConfigMode()) {
      error = replace->abortReplaceConfig();
    }
  }
  if (error != nullptr) return answerActionError(response, error);
  if (action == REPLACE_ACTION_END) {
    unlinkOldObjects(tolva);
    if (gKeepDaemonAlive) dropOldConfiguration(*replace);
  }
  answerActionOutput(response, dorv_rmf2v::RMMakeSdImm(1, {dorv_rmf2v::RMImmU32(0)}));
  if (action != REPLACE_ACTION_END) return;
  if (itsAfterReplacement) itsAfterReplacement();
  else if (gpTimerWorkerThread != nullptr)
    gpTimerWorkerThread->startTimer(gKeepDaemonAlive ? static_cast<TimeBlock *>(new ReplacementRebuild())
                                                     : new ReplacementExit(),
                                    false);
}

void TOLVAControlRccp::dropOldConfiguration(ReplaceConfig &replace) {
  if (gpKARVQ != nullptr) gpKARVQ->invokeKARV(REINITIALIZE_ENGINE, true);
  // The control points of the committed new rows stay; the rest of the records go.
  replace.records().rmvReplaceInfo();
  getTOLVA()->removeAllObjects(getTOLVA()->getDefaultEqu());
}
