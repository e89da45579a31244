// The control class's settings changed by an administrator: the replace and command checks
// with redirection to the master, the per-value pass, the value rules, and either the values
// queued in the replacement's update or one replicated update whose success applies them to
// the central object.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/model/Node.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;

namespace {

// These codes travel to the caller inside the packaged error, next to the message number, so
// changing one changes what a client sees.
constexpr int ERROR_REPEATED = 0x18004;
constexpr int ERROR_REPLACE_MODE = 0x1e;
constexpr int ERROR_OUT_OF_RANGE = 0x1000f;
constexpr int ERROR_EXCLUDED_NODE = 300;
constexpr int ERROR_PUBLISHER_UNSUPPORTED = 311;
constexpr uint32_t PROP_NOT_SETTABLE = 0x20;

// The limits of the numeric settings.
struct Range {
  // Both ends are allowed: a value is refused only when it is below min or above max. For
  // CTRL_TIME_OUT, 1 and 360 pass while 0 and 361 are refused.
  int32_t id;
  uint32_t min, max;
};
constexpr Range kRanges[] = {{CTRL_TIME_OUT, 1, 360}, {CTRL_RETRY_COUNT, 1, 10}, {CTRL_RESTART_TIME_OUT, 2, 360}};

// The publisher lists of the releases before the free lists.
constexpr const char *kFixedPublishers[] = {"ALL", "ALL WQT", "WQT", ""};

// The id is used directly as an index into the persistent attribute table, so it must already lie
// between 0 and CTRL_ATTR_COUNT - 1. The value pass tests that range before any path that leads
// here.
const char *nameOf(int32_t id) { return TOLVAControlClassDef.pPersClassAttrs[id].pName; }

cu_error_t *outOfRange(int32_t id) {
  return pkgError(ERROR_OUT_OF_RANGE, MSG_ATTR_OUT_OF_RANGE, "TOLVAControlRccp::setClassAttributeValues", __LINE__,
                  __FILE__, nullptr, nameOf(id));
}

// Takes over the error: it is released as soon as it has been handed to the response, so the
// caller must not touch it afterwards.
void answerOnce(dorv_rmf2v::RMAttributeIdResponse *response, int32_t id, cu_error_t *error) {
  response->attributeIdResponse(id, error);
  cu_rel_error_1(error);
}

// Ends the request as well as answering it. Callers return straight after, because nothing more
// may be sent on a completed response.
void refuse(dorv_rmf2v::RMAttributeIdResponse *response, int32_t id, cu_error_t *error) {
  answerOnce(response, id, error);
  response->responseComplete();
}

// Both results have to be good: the call that ended the update must not report an invalid or
// cancelled update, and the update object itself must carry the successful code.
bool updateEnded(upd_rc_t rc, const UpdObj &update) {
  return rc != UPD_INVALID_RC && rc != UPD_CANCEL_RC && update.getRC() == UPD_SUCCESSFUL_RC;
}

}  // namespace

// A null array is an empty list and succeeds without adding a node. A null handle, an unknown node
// or an absent central object makes the whole list fail; nodes found before the failure stay in
// the vector, so a caller must not use it after false.
bool TOLVAControlRccp::resolveExcludedNodes(const rm_attribute_value_t &value, std::vector<Node *> &nodes) {
  const zv_array_t *handles = value.value.array;
  if (handles == nullptr) return true;
  TOLVA *tolva = getTOLVA();
  for (uint32_t i = 0; i < handles->element_count; ++i) {
    const zv_resource_handle_t *handle = handles->elements[i].handle;
    auto *node = handle != nullptr && tolva != nullptr ? static_cast<Node *>(tolva->findRsrcByRH(LISTNODE, handle))
                                                       : nullptr;
    if (node == nullptr) return false;
    nodes.push_back(node);
  }
  return true;
}

// Serves both the replacement's value pass and the second pass inside an update. It returns null
// when the value is acceptable, otherwise an error the caller owns. The publishers text is written
// only for an accepted CTRL_ENABLE_PUBLISHER and is left alone in every other case. The union
// member is read according to the id, so the data type must have been checked first.
cu_error_t *TOLVAControlRccp::checkValueRule(const rm_attribute_value_t &value, std::string &publishers) {
  const int32_t id = value.attribute_id;
  for (const Range &range : kRanges)
    if (range.id == id && (value.value.u32 < range.min || value.value.u32 > range.max)) return outOfRange(id);
  // The node list is thrown away here, since only the question whether each handle resolves
  // matters to the rule.
  if (id == CTRL_EXCLUDED_NODES) {
    std::vector<Node *> nodes;
    if (!resolveExcludedNodes(value, nodes))
      return pkgError(ERROR_EXCLUDED_NODE, MSG_EXCLUDED_NODE_NOT_FOUND, __func__, __LINE__, __FILE__, nullptr);
  }
  if (id != CTRL_ENABLE_PUBLISHER) return nullptr;
  const std::string text = value.value.text != nullptr ? value.value.text : "";
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr || !tolva->codeEnabled(CODE_LEVEL_1_2_0_0))
    return pkgError(ERROR_PUBLISHER_UNSUPPORTED, MSG_PUBLISHER_UNSUPPORTED, __func__, __LINE__, __FILE__, nullptr);
  // Below this level the text must equal one of the fixed entries exactly, including case, and it
  // is passed on unchanged. From this level on, free lists go through the validator.
  if (!tolva->codeEnabled(CODE_LEVEL_1_2_0_4)) {
    for (const char *fixed : kFixedPublishers)
      if (text == fixed) {
        publishers = text;
        return nullptr;
      }
    return outOfRange(id);
  }
  if (text.empty()) {
    publishers = text;
    return nullptr;
  }
  char *normalised = nullptr;
  const bool accepted = TOLVA::validatePublisherList(text.c_str(), &normalised, true);
  // The validator's buffer is copied before it is freed, and on refusal too, because the error
  // message below quotes it. A null buffer becomes an empty text, and freeing null does nothing.
  const std::string result = normalised != nullptr ? normalised : "";
  std::free(normalised);
  if (!accepted)
    return pkgError(ERROR_OUT_OF_RANGE, MSG_PUBLISHER_REFUSED, __func__, __LINE__, __FILE__, nullptr, result.c_str());
  publishers = result;
  return nullptr;
}

// Nothing is changed while the values are being looked at. The pass only collects them, and the
// collected list then goes either to the replacement or to one update, so an early return leaves
// the settings as they were.
void TOLVAControlRccp::setClassAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response,
                                               const rm_attribute_value_t *values, uint32_t count) {
  TOLVA *tolva = getTOLVA();
  ReplaceConfig *replace = gpReplaceConfig;
  const bool replaceMode = replace != nullptr && replace->isInReplaceConfigMode();
  const bool master = tolva != nullptr && tolva->isMaster();
  if (replaceMode && !master && replace->getReplaceClient() == 0)
    return refuse(response, 0, pkgError(ERROR_REPLACE_MODE, MSG_REPLACE_MODE, __func__, __LINE__, __FILE__, nullptr));
  // Without a central object the state is CMD_TOO_EARLY, which leads to the refusal below. That is
  // why the quorum exception and the redirection may use the pointer without testing it again.
  cmd_allowed_t allowed = tolva != nullptr ? tolva->cmdAllowed() : CMD_TOO_EARLY;
  // Excluded nodes may change without configuration quorum while the domain has quorum.
  if (allowed == CMD_NOT_INQUORUM && tolva->isInQuorum() && count == 1 &&
      values[0].attribute_id == CTRL_EXCLUDED_NODES)
    allowed = CMD_OK;
  // Redirection comes only once commands are allowed; a node that is not the master refuses by
  // itself in any other state.
  if (allowed == CMD_OK && !master) {
    response->redirectResponse(tolva->getMasterID());
    return;
  }
  if (allowed != CMD_OK) return refuse(response, 0, commandRefusal(allowed));

  const dorv_rmf::RMClassDef &def = TOLVAControlClassDef;
  // One bit for each id accepted so far: accepting id 3 sets 0x08, and a second value with id 3
  // then finds the bit and is refused as repeated. Eight bits cover ids 0 to 7, so the type has to
  // grow before CTRL_ATTR_COUNT passes 8.
  uint8_t seen = 0;
  RMAttrList accepted;
  std::vector<Node *> nodes;
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &value = values[i];
    const int32_t id = value.attribute_id;
    cu_error_t *error = nullptr;
    if (id < 0 || id >= CTRL_ATTR_COUNT)
      error = pkgCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE, __func__, __LINE__, __FILE__, nullptr);
    else if ((seen & (1u << id)) != 0)
      error = pkgError(ERROR_REPEATED, MSG_ATTR_REPEATED, __func__, __LINE__, __FILE__, nullptr, nameOf(id));
    else if ((def.pPersClassAttrs[id].properties & PROP_NOT_SETTABLE) != 0)
      error = pkgCommonError(dorv_rmf2v::RM_ERR_NOT_SETTABLE, __func__, __LINE__, __FILE__, nullptr);
    else if (value.data_type != def.pPersClassAttrs[id].dataType)
      error = pkgCommonError(dorv_rmf2v::RM_ERR_WRONG_TYPE, __func__, __LINE__, __FILE__, nullptr);
    // A fault of this kind is answered for its own id and the pass goes on, so the remaining
    // values can still take effect. The bit is not set, so a later correct value for the same id
    // is still accepted.
    if (error != nullptr) {
      answerOnce(response, id, error);
      continue;
    }
    // Unlike the faults above, an unknown node ends the whole request, dropping values already
    // accepted. The nodes found here are kept for applySettings(), which runs after the commit.
    if (!replaceMode && id == CTRL_EXCLUDED_NODES && !resolveExcludedNodes(value, nodes))
      return refuse(response, id,
                    pkgError(ERROR_EXCLUDED_NODE, MSG_EXCLUDED_NODE_NOT_FOUND, __func__, __LINE__, __FILE__, nullptr));
    if (replaceMode) {
      // The timer is stopped while values are handled, and queueReplaceSettings() starts it again
      // once they are queued.
      replace->cancelReplTimer();
      std::string publishers;
      if (cu_error_t *broken = checkValueRule(value, publishers)) {
        refuse(response, id, broken);
        // A broken rule ends the whole replacement.
        cu_rel_error_1(replace->abortReplaceConfig());
        return;
      }
    }
    seen = static_cast<uint8_t>(seen | (1u << id));
    accepted.add(id, value.data_type, value.value);
  }
  if (replaceMode) return queueReplaceSettings(response, accepted);
  // Reached when no value was given or each one was refused. The refusals have been answered
  // already, so only the completion is left and no update is begun.
  if (accepted.empty()) {
    response->responseComplete();
    return;
  }
  commitSettings(response, accepted, nodes);
}

// The values only join the replacement here; the central object is not touched. The done mark is
// set after the values were taken, and a failure to queue them is answered without setting it.
void TOLVAControlRccp::queueReplaceSettings(dorv_rmf2v::RMAttributeIdResponse *response, const RMAttrList &accepted) {
  ReplaceConfig *replace = gpReplaceConfig;
  if (!accepted.empty()) {
    if (cu_error_t *gone = replace->changeClassReplace(REG_TOLVA_CONTROL, accepted.data(), accepted.count()))
      return refuse(response, 0, gone);
    replace->setTolvaCtrlDone(1);
  }
  response->attributeIdResponse(0, nullptr);
  response->responseComplete();
  // Also restarted when no value was accepted, since the replacement is still open and waiting for
  // further definitions.
  replace->startReplTimer(REPL_TIMER_DEFINITION);
}

// Begins the update, checks the rules again, writes the registry row, ends the update, and only
// then changes the central object. The nodes must be the ones resolved from the excluded nodes
// value in the accepted list.
void TOLVAControlRccp::commitSettings(dorv_rmf2v::RMAttributeIdResponse *response, RMAttrList &accepted,
                                      std::vector<Node *> &nodes) {
  UpdObj update(COMMAND_UPD);
  const upd_rc_t begun =
      gpUpdCtl != nullptr && gpRMVerUpd != nullptr ? gpUpdCtl->bgnUpdate(&update) : UPD_INVALID_RC;
  if (begun == UPD_INVALID_RC || begun == UPD_CANCEL_RC)
    return refuse(response, 0,
                  pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, __func__, __LINE__, __FILE__,
                           nullptr));
  // The second pass, inside the update: the last broken rule is answered.
  cu_error_t *broken = nullptr;
  int32_t brokenId = 0;
  RMAttrList staged;
  for (uint32_t i = 0; i < accepted.count(); ++i) {
    std::string publishers;
    if (cu_error_t *error = checkValueRule(accepted[i], publishers)) {
      // Only one error can be answered, so the earlier one is released before it is replaced.
      cu_rel_error_1(broken);
      broken = error;
      brokenId = accepted[i].attribute_id;
      continue;
    }
    if (accepted[i].attribute_id != CTRL_ENABLE_PUBLISHER) {
      staged.add(accepted[i].attribute_id, accepted[i].data_type, accepted[i].value);
      continue;
    }
    // The staged value carries the text as checkValueRule() returned it, not as the client sent
    // it, so the registry and the central object receive the same normalised list.
    zv_value_t text{};
    text.text = const_cast<char *>(publishers.c_str());
    staged.add(CTRL_ENABLE_PUBLISHER, ZV_CHAR_PTR, text);
  }
  // Decided before the registry call, so one broken rule withdraws the entire update and no part
  // of it is written.
  if (broken != nullptr) {
    gpUpdCtl->cancelUpd(&update);
    return refuse(response, brokenId, broken);
  }
  // The two flags differ: ended says that endUpdate() returned, committed that it also succeeded.
  // If either call in the block throws, both stay false, and finishCommand() is told that the
  // update was not ended.
  bool committed = false, ended = false;
  try {
    gpRMVerUpd->chgClass(REG_TOLVA_CONTROL, staged.data(), staged.count());
    const upd_rc_t rc = gpUpdCtl->endUpdate(&update);
    ended = true;
    committed = updateEnded(rc, update);
  } catch (const std::exception &e) {
    traceError("TOLVAControlRccp::setClassAttributeValues() %s", e.what());
  }
  // The central object follows the committed row, never a failed update, and it does so before
  // finishCommand() closes the command.
  if (committed) applySettings(staged, nodes);
  gpUpdCtl->finishCommand(&update, ended);
  if (!committed) {
    answerOnce(response, 0, pkgError(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED, __func__, __LINE__, __FILE__, nullptr));
  }
  response->responseComplete();
  // Only a change that took place is announced.
  if (!committed) return;
  RMAttrList notified;
  for (uint32_t i = 0; i < staged.count(); ++i)
    if (notificationOn(staged[i].attribute_id)) notified.add(staged[i].attribute_id, staged[i].data_type, staged[i].value);
  // Subscribers get only the attributes with notification switched on, while the configuration
  // change below is reported for any committed update, even if this list is empty.
  if (!notified.empty()) notifyPersistentClassAttrsModified(notified.data(), notified.count());
  reportConfigChanged();
}

// Expects values that have passed the rules and been committed; it checks nothing itself.
// Attributes without a case are left to the registry row alone.
void TOLVAControlRccp::applySettings(const RMAttrList &accepted, std::vector<Node *> &nodes) {
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr) return;
  for (uint32_t i = 0; i < accepted.count(); ++i) {
    const rm_attribute_value_t &value = accepted[i];
    switch (value.attribute_id) {
      case CTRL_TIME_OUT:
        tolva->setTimeOut(value.value.u32);
        break;
      case CTRL_RETRY_COUNT:
        tolva->setRetryCount(value.value.u32);
        break;
      case CTRL_AUTOMATION:
        tolva->updAutomation(value.value.u32 != 0);
        break;
      case CTRL_EXCLUDED_NODES:
        // The handles too, so that the central object's two views of the list agree.
        tolva->setExcludedNodes(value.value.array);
        tolva->updExcludedNodes(&nodes);
        break;
      case CTRL_RESTART_TIME_OUT:
        tolva->setResourceRestartTimeOut(value.value.u32);
        break;
      case CTRL_ENABLE_PUBLISHER:
        tolva->updEnablePublishers(value.value.text);
        tolva->setEnablePublishers(value.value.text);
        break;
      default:
        break;
    }
  }
}
