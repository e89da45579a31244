// The control class's control point: its class row, the reads of the settings, change
// notification and monitoring, and the settings applied to the central object.
#include "daemon/core/internal/TOLVAControlRccp.h"

#include <exception>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RMTable.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMAttrFlags.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;

// The first control point constructed, or null. TOLVA::initTOLVAControlRccp() looks here before it
// asks the framework for one, without taking a lock, hence the atomic.
std::atomic<TOLVAControlRccp *> pTOLVAControlRccp{nullptr};

namespace {

constexpr int ERROR_REPEATED = 0x18004;

// Each id below `range` once, in order, whose bit is set in `flags`.
std::vector<int32_t> flaggedIds(const int32_t *ids, uint32_t count, int32_t range, const std::atomic<uint8_t> &flags) {
  // The range is tested before the shift, since shifting by a negative or too large id is
  // undefined. The flags are one byte, so this works for ids 0 to 7 only.
  return dorv_rmf2v::RMDistinctIds(ids, count, [range, &flags](int32_t id) {
    return id >= 0 && id < range && (flags.load() & (1u << id)) != 0;
  });
}

// Clears the bits of the ids below `range` and answers each id; others get 0x10006.
void clearFlags(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids, uint32_t count, int32_t range,
                std::atomic<uint8_t> &flags) {
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || id >= range) {
      response->attributeValueErrorResponse(id, dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE).get());
      continue;
    }
    // For id 2 the mask is 0xFB, which clears bit 2 and keeps the rest. As one atomic step it
    // cannot lose a bit that another thread sets at the same moment.
    flags.fetch_and(static_cast<uint8_t>(~(1u << id)));
    // A null error is the success answer for this id.
    response->attributeValueErrorResponse(id, nullptr);
  }
  response->responseComplete();
}

// Gives 0 both for a missing attribute and for one of another type, so a setting that could not be
// read arrives at the central object as 0.
uint32_t numberOf(const RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr && value->data_type == ZV_UINT32 ? value->value.u32 : 0;
}

}  // namespace

// Opens the class table while the registry tree is mounted and registers the object as the global
// control point last, when the table is in place. If the table cannot be made, the exception
// leaves the constructor and nothing is registered.
TOLVAControlRccp::TOLVAControlRccp(OmbrelRmcp *rmcp, TOLVA *tolva)
    : RMRccp(TOLVAControlClassDef.pClassName, 0, rmcp), pItsTOLVA(tolva) {
  setClassDef(&TOLVAControlClassDef);
  dorv_rmf::RMTree *tree = rmcp->getTree();
  tree->mountTree();
  try {
    pItsClassTable = dorv_rmf::RMCreateClassTable(
        tree, dorv_rmf::RMClassTablePath(TOLVAControlClassDef.pClassName).c_str(), TOLVAControlClassDef.pPersClassAttrs,
        TOLVAControlClassDef.persClassAttrCount, "Variety");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the mount has to be
    // undone here.
    tree->unmountTree();
    throw;
  }
  tree->unmountTree();
  setClassTable(pItsClassTable);
  TOLVAControlRccp *none = nullptr;
  // Succeeds only while the pointer is null: a second control point does not displace the first.
  pTOLVAControlRccp.compare_exchange_strong(none, this);
}

TOLVAControlRccp::~TOLVAControlRccp() {
  // compare_exchange_strong() needs a variable it can overwrite when the comparison fails. The
  // exchange clears the global pointer only if it still names this object.
  TOLVAControlRccp *self = this;
  pTOLVAControlRccp.compare_exchange_strong(self, nullptr);
  delete pItsMonitor;
  if (pItsClassTable != nullptr) getRmcp()->getTree()->closeTable(pItsClassTable);
}

// Falls back to the global object when none was given to the constructor. That one can be null
// too, so callers test the result unless an earlier check covers them.
TOLVA *TOLVAControlRccp::getTOLVA() const { return pItsTOLVA != nullptr ? pItsTOLVA : gpTOLVA; }

dorv_rmf::RMTable *TOLVAControlRccp::getClassTable() { return pItsClassTable; }

dorv_rmf2v::RMMonitor *TOLVAControlRccp::getMonitor() { return pItsMonitor; }

// There is nothing to refresh here, so the request is answered with success at once.
void TOLVAControlRccp::refreshConfig(dorv_rmf2v::RMSimpleResponse *response) {
  response->simpleResponse(nullptr);
  response->responseComplete();
}

void TOLVAControlRccp::coordinatorElected(dorv_rmf2v::RMSimpleResponse *response) { refreshConfig(response); }

// Fills the slots, whose attribute ids the caller has set, from row 0 of the class table. A failed
// read is traced and not passed on: the caller continues with what the slots hold, so it must
// check types before using a value.
void TOLVAControlRccp::readRow(RMAttrList &values) {
  try {
    pItsClassTable->getFieldsByIndex(0, values.data(), values.count());
  } catch (const std::exception &e) {
    traceError("TOLVAControlRccp: the class row cannot be read: %s", e.what());
  }
}

// Checks the ids first and then reads the row once for all the good ones. Each id gets its own
// answer, the errors ahead of the values: for {1, 1, -1} the second 1 is refused as repeated, -1
// as out of range, and then the value of attribute 1 is sent.
void TOLVAControlRccp::getClassAttributeValues(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                               uint32_t count) {
  std::vector<int32_t> queued;
  // One bit for each id already queued. A byte is enough only while CTRL_ATTR_COUNT is not above
  // 8; the same limit holds for the notification flags.
  uint8_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    cu_error_t *error = nullptr;
    if (id < 0 || id >= CTRL_ATTR_COUNT)
      error = pkgCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE, __func__, __LINE__, __FILE__, nullptr);
    else if ((seen & (1u << id)) != 0)
      error = pkgError(ERROR_REPEATED, MSG_ATTR_REPEATED, __func__, __LINE__, __FILE__, nullptr,
                       TOLVAControlClassDef.pPersClassAttrs[id].pName);
    if (error != nullptr) {
      response->attributeValueErrorResponse(id, error);
      // The response has used the error by now; this method created it and so releases it.
      cu_rel_error_1(error);
      continue;
    }
    seen = static_cast<uint8_t>(seen | (1u << id));
    queued.push_back(id);
  }
  if (!queued.empty()) {
    RMAttrList values = dorv_rmf2v::RMIdSlots(queued);
    readRow(values);
    for (uint32_t i = 0; i < values.count(); ++i) response->attributeValueResponse(&values[i], 1);
  }
  response->responseComplete();
}

// A true result means that the request has been answered by the redirect, and the caller must
// return without completing it. With no central object there is no master to name, and the request
// is served here.
bool TOLVAControlRccp::redirectedToMaster(dorv_rmf2v::RMResponse *response) {
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr || tolva->isMaster()) return false;
  response->redirectResponse(tolva->getMasterID());
  return true;
}

// Turns notification on and sends the present value of each attribute that this request switched
// on, so that the client has a starting point for later changes.
void TOLVAControlRccp::enablePersClassAttrsNotification(dorv_rmf2v::RMAttributeValueResponse *response,
                                                        const int32_t *ids, uint32_t count) {
  if (redirectedToMaster(response)) return;
  std::vector<int32_t> collected;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || id >= CTRL_ATTR_COUNT) {
      response->attributeValueErrorResponse(id, dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE).get());
      continue;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << id);
    // fetch_or() returns the flags as they were before. With flags 0b0001, id 0 is found set and
    // skipped, while id 2 makes them 0b0101 and is collected. An id repeated in one request is
    // therefore reported once.
    if ((itsNotificationFlags.fetch_or(bit) & bit) != 0) continue;
    collected.push_back(id);
  }
  if (!collected.empty())
    reportPersAttributeValues(collected.data(), static_cast<uint32_t>(collected.size()), response);
  response->responseComplete();
}

// Unlike enabling, this is not redirected: the flags are cleared on the node that was asked,
// master or not.
void TOLVAControlRccp::disablePersClassAttrsNotification(dorv_rmf2v::RMAttributeValueResponse *response,
                                                         const int32_t *ids, uint32_t count) {
  clearFlags(response, ids, count, CTRL_ATTR_COUNT, itsNotificationFlags);
}

// Reports only ids whose flag is set at this moment, so enabling must set the bits before it calls
// this. With none left, the row is not read.
void TOLVAControlRccp::reportPersAttributeValues(const int32_t *ids, uint32_t count,
                                                 dorv_rmf2v::RMAttributeValueResponse *response) {
  const std::vector<int32_t> taken = flaggedIds(ids, count, CTRL_ATTR_COUNT, itsNotificationFlags);
  if (taken.empty()) return;
  RMAttrList values = dorv_rmf2v::RMIdSlots(taken);
  readRow(values);
  dorv_rmf2v::RMReportValues(response, values,
                             [this](auto *v, uint32_t n) { notifyPersistentClassAttrsModified(v, n); });
}

// Differs from enabling notification in that an attribute already monitored is collected again, so
// a repeated start gets its present value once more.
void TOLVAControlRccp::startMonitoringClassAttrs(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                                 uint32_t count) {
  if (redirectedToMaster(response)) return;
  std::vector<int32_t> collected;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || id >= CTRL_DYN_ATTR_COUNT) {
      response->attributeValueErrorResponse(id, dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE).get());
      continue;
    }
    // No attribute of this class is a counter or a quantity: none goes to a monitor.
    itsMonitoringFlags.fetch_or(static_cast<uint8_t>(1u << id));
    collected.push_back(id);
  }
  if (!collected.empty()) reportDynAttributeValues(collected.data(), static_cast<uint32_t>(collected.size()), response);
  response->responseComplete();
}

void TOLVAControlRccp::stopMonitoringClassAttrs(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                                uint32_t count) {
  clearFlags(response, ids, count, CTRL_DYN_ATTR_COUNT, itsMonitoringFlags);
}

// Builds the values from the central object's state instead of the class row. A flagged id that
// matches neither branch adds nothing to the report.
void TOLVAControlRccp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                                dorv_rmf2v::RMAttributeValueResponse *response) {
  RMAttrList values;
  for (int32_t id : flaggedIds(ids, count, CTRL_DYN_ATTR_COUNT, itsMonitoringFlags)) {
    if (id == CTRL_CONFIG_CHANGED) {
      // The attribute goes out with type ZV_NONE: it signals that a change happened, and carries
      // no typed value.
      zv_value_t one{};
      one.u32 = 1;
      values.add(id, ZV_NONE, one);
    } else if (id == CTRL_NODE_EXCLUSION_COMPLETED && getTOLVA() != nullptr) {
      // A copy of the list, so its size cannot change between allocating the array and filling it.
      const std::vector<uint32_t> nodes = getTOLVA()->getExclusionComplete();
      zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(nodes.size()));
      // When the allocation fails, only this attribute is left out; the others are still reported.
      if (array == nullptr) continue;
      for (uint32_t n = 0; n < nodes.size(); ++n) array->elements[n].u32 = nodes[n];
      rm_attribute_value_t value{};
      value.attribute_id = id;
      value.data_type = ZV_UINT32_ARRAY;
      value.value.array = array;
      // adopt() takes over the array, which is why it is not freed here.
      values.adopt(value);
    }
  }
  dorv_rmf2v::RMReportValues(response, values, [this](auto *v, uint32_t n) { notifyDynamicClassAttrsModified(v, n); });
}

// Passes no response, since no client request is being answered; the values go out through the
// notify call. The early test saves the work when nobody monitors the attribute.
void TOLVAControlRccp::reportConfigChanged() {
  if (!monitoringOn(CTRL_CONFIG_CHANGED)) return;
  const int32_t id = CTRL_CONFIG_CHANGED;
  reportDynAttributeValues(&id, 1, nullptr);
}

// Copies the stored settings into the central object. TOLVA::verifyConfig() and
// TOLVA::createNewRsrc() call it after loadRegistry(), when the registry's rows have been read
// into the model.
void TOLVAControlRccp::readClassAttr() {
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr) return;
  RMAttrList values = dorv_rmf2v::RMIdSlots({CTRL_VARIETY, CTRL_TIME_OUT, CTRL_RETRY_COUNT, CTRL_AUTOMATION, CTRL_EXCLUDED_NODES,
                             CTRL_RESTART_TIME_OUT, CTRL_ACTIVE_VERSION, CTRL_ENABLE_PUBLISHER});
  readRow(values);
  tolva->setTimeOut(numberOf(values, CTRL_TIME_OUT));
  tolva->setRetryCount(numberOf(values, CTRL_RETRY_COUNT));
  tolva->setAutomation(numberOf(values, CTRL_AUTOMATION));
  // The type is tested before the union is read. A missing or differently typed value is passed on
  // as null, as with the publishers below.
  const rm_attribute_value_t *excluded = values.find(CTRL_EXCLUDED_NODES);
  tolva->setExcludedNodes(excluded != nullptr && excluded->data_type == ZV_RSRC_HANDLE_PTR_ARRAY
                              ? excluded->value.array
                              : nullptr);
  tolva->setResourceRestartTimeOut(numberOf(values, CTRL_RESTART_TIME_OUT));
  // Comes after setExcludedNodes() so that the marking works from the list just read.
  tolva->markNodeExcluded();
  const rm_attribute_value_t *publishers = values.find(CTRL_ENABLE_PUBLISHER);
  tolva->setEnablePublishers(publishers != nullptr && publishers->data_type == ZV_CHAR_PTR ? publishers->value.text
                                                                                           : nullptr);
}

// Puts the settings' default values into the pending registry update, for a replacement that did
// not change the settings itself; queueReplaceEnd() calls it. It commits nothing. Null means
// success, and a returned error belongs to the caller.
cu_error_t *TOLVAControlRccp::replTolvaCtrlDef() {
  RMAttrList defaults;
  // Zero-initialised, so the exclusion list is written with its proper type but a null array: no
  // node is excluded.
  rm_attribute_value_t noNodes{};
  noNodes.attribute_id = CTRL_EXCLUDED_NODES;
  noNodes.data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  defaults.adopt(noNodes);
  // The variety and the active version are not in this list, so the change does not touch them.
  for (int32_t id : {CTRL_TIME_OUT, CTRL_RETRY_COUNT, CTRL_RESTART_TIME_OUT, CTRL_ENABLE_PUBLISHER, CTRL_AUTOMATION}) {
    const dorv_rmf::RMPersAttrDefs &attr = TOLVAControlClassDef.pPersClassAttrs[id];
    defaults.add(id, attr.dataType, *attr.pDefaultValue);
  }
  if (gpRMVerUpd == nullptr) return nullptr;
  try {
    gpRMVerUpd->chgClass(REG_TOLVA_CONTROL, defaults.data(), defaults.count());
  } catch (const std::exception &e) {
    // Turned into an error object because callers expect failures as a return value, not as an
    // exception.
    return dorv_rmf2v::RMMapExceptionToError(e);
  }
  return nullptr;
}

void TOLVAControlRccp::saveInstallVersion() { traceInfo(1, "TOLVAControlRccp::saveInstallVersion()"); }
void TOLVAControlRccp::saveMixedVersions() { traceInfo(1, "TOLVAControlRccp::saveMixedVersions()"); }
void TOLVAControlRccp::readInstallVersionClassAttr() { traceInfo(1, "TOLVAControlRccp::readInstallVersionClassAttr()"); }
void TOLVAControlRccp::readMixedVersionsClassAttr() { traceInfo(1, "TOLVAControlRccp::readMixedVersionsClassAttr()"); }
void TOLVAControlRccp::restoreInstallVersion() { traceInfo(1, "TOLVAControlRccp::restoreInstallVersion()"); }
