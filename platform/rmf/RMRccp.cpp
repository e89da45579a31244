/*
 * Serves the requests made to one resource class. Class attributes sit in row 0 of the class
 * table, resources are rows of the resource table, and rcps_ maps each handle to the RMRcp object
 * standing for its row. Requests that change data check their input, write the table, answer
 * through the response and send notifications after completing it. rcpsMutex_ guards the map,
 * while reservations keep an object alive after the lock is released. Rows that already exist get
 * their objects from createRCPs().
 */
#include "platform/rmf/RMRccp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/registry/select/SelectError.h"
#include "platform/registry/store/RMCreateTable.h"
#include "platform/rmf/RMRmcp.h"

namespace dorv_rmf2v {

// Bit id % 8 of byte id / 8, lowest bit first: id 10 tests mask 4 of byte 1. A null bitmap or a
// negative id reads as not set; the bitmap's length is not checked, so the caller keeps id in
// range.
bool RMTestIdBit(const uint8_t *bitmap, int32_t id) {
  return bitmap && id >= 0 && (bitmap[id / 8] & (1u << (id % 8))) != 0;
}

// Derives the id from the name alone with the 32-bit FNV-1a hash, folded to 16 bits by xoring its
// halves, so each node computes the same id for a class. A null name counts as empty: 0x811C9DC5
// folds to 0x1CD9. A result equal to the invalid class id is replaced by 0.
uint16_t RMRccp::classIdOf(const char *className) {
  uint32_t hash = 2166136261u;
  for (const char *c = className ? className : ""; *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  uint16_t id = static_cast<uint16_t>(hash ^ (hash >> 16));
  return id == ZV_RH_INVALID_CLASS ? 0 : id;
}

RMRccp::RMRccp(const char *className, uint32_t objectType, RMRmcp *rmcp)
    : className_(className ? className : ""), objectType_(objectType), rmcp_(rmcp), classId_(classIdOf(className)) {}

// The delegated constructor has already completed, so an exception from this body runs the
// destructor too. That is why ownsTables_ is set last: until then the handler below closes what
// was opened, and the destructor must not close it again.
RMRccp::RMRccp(const dorv_rmf::RMClassDef *classDef, RMRmcp *rmcp) : RMRccp(classDef->pClassName, 0, rmcp) {
  classDef_ = classDef;
  dorv_rmf::RMTree *tree = rmcp->getTree();
  tree->mountTree();
  try {
    classTable_ = dorv_rmf::RMCreateClassTable(tree, dorv_rmf::RMClassTablePath(className_.c_str()).c_str(),
                                               classDef->pPersClassAttrs, classDef->persClassAttrCount, "Variety");
    resourceTable_ = dorv_rmf::RMCreateResourceTable(
        tree, dorv_rmf::RMResourceTablePath(className_.c_str()).c_str(), classDef->pPersResAttrs,
        classDef->persResAttrCount, "ResourceHandle", 0, 1);
  } catch (...) {
    // The resource table needs no close here, since nothing that can throw follows its opening
    // inside the try block. The tree is unmounted on this path as on the normal one.
    if (classTable_) tree->closeTable(classTable_);
    tree->unmountTree();
    throw;
  }
  tree->unmountTree();
  ownsTables_ = true;
}

// The map is emptied under the lock so that no new reservation can be made, then each object is
// deleted once its holders have released it. The wait runs without rcpsMutex_, which those holders
// may still need.
RMRccp::~RMRccp() {
  std::map<RMHandleKey, RMRcp *> rcps;
  {
    dorv_base::MutexLock lock(rcpsMutex_);
    rcps.swap(rcps_);
  }
  for (auto &entry : rcps) {
    entry.second->awaitUnreserved();
    delete entry.second;
  }
  if (ownsTables_) {
    rmcp_->getTree()->closeTable(resourceTable_);
    rmcp_->getTree()->closeTable(classTable_);
  }
}

dorv_rmf::RMTable *RMRccp::getClassTable() { return classTable_; }
dorv_rmf::RMTable *RMRccp::getResourceTable() { return resourceTable_; }
RMMonitor *RMRccp::getMonitor() { return nullptr; }

// Rebuilds the object from its stored row. The object is returned without entering the map; that
// is left to addRcp().
RMRcp *RMRccp::createRCP(const zv_resource_handle_t *handle, cu_error_t **error) {
  if (error) *error = nullptr;
  if (classDef_ && resourceTable_) {
    RMAttrList row;
    // One empty slot per persistent attribute, with the slot's position equal to its attribute id,
    // for the table to fill.
    for (uint32_t id = 0; id < classDef_->persResAttrCount; ++id) {
      rm_attribute_value_t slot{};
      slot.attribute_id = static_cast<int32_t>(id);
      row.adopt(slot);
    }
    zv_value_t key{};
    key.handle = const_cast<zv_resource_handle_t *>(handle);
    if (resourceTable_->getFieldsByKey(key, ZV_RSRC_HANDLE_PTR, row.data(), row.count())) {
      return createRCP(handle, row.data(), row.count());
    }
  }
  if (error) RMPkgCommonError(RM_ERR_UNKNOWN_HANDLE, nullptr, error);
  return nullptr;
}

namespace {
// The id of the attribute with this name in the definitions, or -1.
int32_t idOfName(const dorv_rmf::RMPersAttrDefs *defs, uint32_t count, const char *name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (defs[i].pName && std::strcmp(defs[i].pName, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}
}  // namespace

int32_t RMRccp::resourceAttrId(const char *name) const {
  return classDef_ ? idOfName(classDef_->pPersResAttrs, classDef_->persResAttrCount, name) : -1;
}

// The variety comes from the values when they hold it as a ZV_UINT32, otherwise it is 1. Without a
// class definition the attribute with id 1 is taken for the variety.
RMRcp *RMRccp::createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values, uint32_t count) {
  uint32_t variety = 1;
  int32_t varietyId = classDef_ ? idOfName(classDef_->pPersResAttrs, classDef_->persResAttrCount, "Variety") : 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i].attribute_id == varietyId && values[i].data_type == ZV_UINT32) variety = values[i].value.u32;
  }
  return new RMRcp(handle, this, variety);
}

namespace {
RMNotification classNotification(RMNotificationKind kind, const RMRccp &rccp, const rm_attribute_value_t *values,
                                 uint32_t count) {
  RMNotification n;
  n.kind = kind;
  n.className = rccp.getClassName();
  n.values = RMAttrList(values, count);
  return n;
}
}  // namespace

void RMRccp::addRcp(RMRcp *rcp) {
  // Copied first, because another thread may destroy the object as soon as it is in the map and
  // the lock is released.
  const zv_resource_handle_t handle = *rcp->getResourceHandle();
  {
    dorv_base::MutexLock lock(rcpsMutex_);
    RMRcp *&slot = rcps_[RMKeyOf(handle)];
    if (slot && slot != rcp) delete slot;
    slot = rcp;
  }
  RMNotification n = classNotification(RMNotificationKind::ResourcesDefined, *this, nullptr, 0);
  n.handles.push_back(handle);
  // Sent after the lock is released, so a receiver may call back into the class's lookups without
  // deadlock.
  rmcp_->notify(n);
}

void RMRccp::removeRcp(RMRcp *rcp) {
  dorv_base::MutexLock lock(rcpsMutex_);
  auto found = rcps_.find(RMKeyOf(*rcp->getResourceHandle()));
  // The pointer is compared as well as the key, so an object that was replaced under its handle
  // does not remove its successor. The object itself is not deleted here.
  if (found != rcps_.end() && found->second == rcp) rcps_.erase(found);
}

// The result is not reserved, so it may be destroyed once the lock is gone. Callers that go on to
// use the object need findAndReserveRcp().
RMRcp *RMRccp::findRcpByHandle(const zv_resource_handle_t *handle) {
  if (!handle) return nullptr;
  dorv_base::MutexLock lock(rcpsMutex_);
  auto found = rcps_.find(RMKeyOf(*handle));
  return found == rcps_.end() ? nullptr : found->second;
}

RMRcp *RMRccp::findAndReserveRcp(const zv_resource_handle_t *handle) {
  if (!handle) return nullptr;
  dorv_base::MutexLock lock(rcpsMutex_);
  auto found = rcps_.find(RMKeyOf(*handle));
  if (found == rcps_.end()) return nullptr;
  // Reserved while the lock is still held; otherwise destroyRcp() could take the object out and
  // retire it between the lookup and the reservation.
  found->second->reserve();
  return found->second;
}

// Works on a reserved snapshot, so fn runs without the lock and may add or destroy resources. When
// fn returns 0 the visits stop but the remaining reservations are still released: with five
// objects and a 0 from the second call, the result is 2 and all five are released.
uint32_t RMRccp::enumerateRcps(int (*fn)(RMRcp *, void *), void *arg) {
  std::vector<RMRcp *> rcps;
  {
    dorv_base::MutexLock lock(rcpsMutex_);
    for (auto &entry : rcps_) {
      entry.second->reserve();
      rcps.push_back(entry.second);
    }
  }
  uint32_t visited = 0;
  bool going = true;
  for (RMRcp *rcp : rcps) {
    if (going) {
      ++visited;
      going = fn(rcp, arg) != 0;
    }
    rcp->release();
  }
  return visited;
}

void RMRccp::bindRCP(RMRcp *) {}
void RMRccp::unbindRCP(RMRcp *) {}

// The object leaves the map first, so no new caller can find it, and is then retired outside the
// lock. An unknown handle does nothing; a null one is not allowed.
void RMRccp::destroyRcp(const zv_resource_handle_t *handle) {
  RMRcp *rcp = nullptr;
  {
    dorv_base::MutexLock lock(rcpsMutex_);
    auto found = rcps_.find(RMKeyOf(*handle));
    if (found == rcps_.end()) return;
    rcp = found->second;
    rcps_.erase(found);
  }
  rcp->deleteRcp();
  rcp->retire();
}

// Gives stored rows their objects. Rows whose handle is already in the map are skipped, so a
// repeated call adds just the missing ones and leaves existing objects alone.
void RMRccp::createRCPs() {
  if (!classDef_ || !resourceTable_) return;
  std::vector<const char *> names;
  for (uint32_t id = 0; id < classDef_->persResAttrCount; ++id) names.push_back(classDef_->pPersResAttrs[id].pName);
  dorv_rmf::RMTable *rows = resourceTable_->select(names.data(), static_cast<uint32_t>(names.size()), nullptr);
  try {
    uint32_t count = rows->getRowCount();
    for (uint32_t row = 0; row < count; ++row) {
      RMAttrList values;
      for (uint32_t id = 0; id < names.size(); ++id) {
        rm_attribute_value_t slot{};
        slot.attribute_id = static_cast<int32_t>(id);
        values.adopt(slot);
      }
      rows->getFieldsByIndex(row, values.data(), values.count());
      // The resource handle is expected as attribute 0; a row without a usable one gets no object.
      const rm_attribute_value_t *handle = values.find(0);
      if (!handle || handle->data_type != ZV_RSRC_HANDLE_PTR || !handle->value.handle) continue;
      if (findRcpByHandle(handle->value.handle)) continue;
      if (RMRcp *rcp = createRCP(handle->value.handle, values.data(), values.count())) addRcp(rcp);
    }
  } catch (...) {
    // The selected rows are a table of their own, which has to be closed on the failing path as
    // well as on the normal one.
    rmcp_->getTree()->closeTable(rows);
    throw;
  }
  rmcp_->getTree()->closeTable(rows);
}

namespace {
// Answers the handle column of every row of a select.
void answerHandles(RMRmcp &rmcp, dorv_rmf::RMTable &table, const char *selectString,
                   RMEnumResourcesResponse *response) {
  const char *column = "ResourceHandle";
  dorv_rmf::RMTable *rows = table.select(&column, 1, selectString);
  try {
    uint32_t count = rows->getRowCount();
    for (uint32_t row = 0; row < count; ++row) {
      zv_value_t value{};
      rows->getFieldsByIndexV(row, 1, column, &value);
      response->enumResourcesResponse(value.handle);
      // The handle belongs to this loop and is freed once the response has been given it.
      cu_free_value_1(ZV_RSRC_HANDLE_PTR, &value);
    }
  } catch (...) {
    rmcp.getTree()->closeTable(rows);
    throw;
  }
  rmcp.getTree()->closeTable(rows);
}
}  // namespace

void RMRccp::enumerateResources(RMEnumResourcesResponse *response) {
  if (!resourceTable_) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  answerHandles(*rmcp_, *resourceTable_, nullptr, response);
  response->responseComplete();
}

void RMRccp::enumerateSelectResources(RMEnumResourcesResponse *response, const char *selectString) {
  if (!resourceTable_) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  try {
    // A select string that cannot be evaluated surfaces here as SelectError, after answerHandles
    // has closed any rows it opened, and becomes one error answer.
    answerHandles(*rmcp_, *resourceTable_, selectString, response);
  } catch (const dorv_select::SelectError &e) {
    response->errorResponse(RMSelectError(e.what()).get());
    return;
  }
  response->responseComplete();
}

void RMRccp::validateResourceHandles(RMValidateResourceHandlesResponse *response, const zv_resource_handle_t *handles,
                                     uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // Checked against the live objects, not the table. Each handle gets its own answer in request
    // order, with a null error when it is known.
    RMErrorPtr error = findRcpByHandle(&handles[i]) ? nullptr : RMCommonError(RM_ERR_UNKNOWN_HANDLE);
    response->validateResourceHandlesResponse(&handles[i], error.get());
  }
  response->responseComplete();
}

// A define answer always carries a handle, so a failed one is given a zeroed handle beside the
// error.
void RMRccp::answerDefineError(RMDefineResourceResponse *response, int32_t errorId) {
  zv_resource_handle_t none{};
  response->defineResourceResponse(&none, RMCommonError(errorId).get());
}

// Stops at the first fault, since a resource is defined whole or not at all. It answers that fault
// but leaves completing the response to the caller. classDef_ must be set.
bool RMRccp::checkDefineValues(RMDefineResourceResponse *response, const rm_attribute_value_t *values,
                               uint32_t count) {
  const dorv_rmf::RMClassDef &def = *classDef_;
  std::vector<bool> seen(def.persResAttrCount, false);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = values[i].attribute_id;
    int32_t error = 0;
    // The range is tested first because the later tests index seen and the definitions with id.
    if (id < 0 || static_cast<uint32_t>(id) >= def.persResAttrCount) {
      error = RM_ERR_ATTR_RANGE;
    } else if (seen[id]) {
      error = RM_ERR_REPEATED;
    } else if (values[i].data_type != def.pPersResAttrs[id].dataType) {
      error = RM_ERR_WRONG_TYPE;
    } else if (RMTestIdBit(def.pInvAttrList, id) ||
               (def.pPersResAttrs[id].properties & dorv_rmf::RM_ATTR_INVALID_FOR_DEFINE)) {
      error = RM_ERR_INVALID_FOR_DEFINE;
    }
    if (error) {
      answerDefineError(response, error);
      return false;
    }
    seen[id] = true;
  }
  // Runs after the given values are accepted, so a missing attribute is reported only when the
  // values themselves are in order. An attribute is required if either the class's bitmap or its
  // own property says so.
  for (uint32_t id = 0; id < def.persResAttrCount; ++id) {
    bool required = RMTestIdBit(def.pReqdAttrList, static_cast<int32_t>(id)) ||
                    (def.pPersResAttrs[id].properties & dorv_rmf::RM_ATTR_REQD_FOR_DEFINE);
    if (required && !seen[id]) {
      answerDefineError(response, RM_ERR_REQUIRED);
      return false;
    }
  }
  return true;
}

// Puts the handle first, then a Variety of 1 unless the caller gave one, then the given values by
// ascending id. Values given as ids 5 and 3 with no Variety thus yield handle, Variety, 3, 5.
RMAttrList RMRccp::newRowValues(const zv_resource_handle_t &handle, const rm_attribute_value_t *values,
                                uint32_t count) {
  RMAttrList row;
  zv_value_t value{};
  value.handle = const_cast<zv_resource_handle_t *>(&handle);
  int32_t handleId = idOfName(classDef_->pPersResAttrs, classDef_->persResAttrCount, "ResourceHandle");
  int32_t varietyId = idOfName(classDef_->pPersResAttrs, classDef_->persResAttrCount, "Variety");
  if (handleId >= 0) row.add(handleId, ZV_RSRC_HANDLE_PTR, value);
  bool varietyGiven = false;
  for (uint32_t i = 0; i < count; ++i) varietyGiven = varietyGiven || values[i].attribute_id == varietyId;
  if (varietyId >= 0 && !varietyGiven) {
    zv_value_t one{};
    one.u32 = 1;
    row.add(varietyId, ZV_UINT32, one);
  }
  std::vector<const rm_attribute_value_t *> given;
  for (uint32_t i = 0; i < count; ++i) given.push_back(&values[i]);
  std::stable_sort(given.begin(), given.end(),
                   [](auto *a, auto *b) { return a->attribute_id < b->attribute_id; });
  for (const rm_attribute_value_t *v : given) row.add(v->attribute_id, v->data_type, v->value);
  return row;
}

// Returns true when it has answered with the error; the caller must then return without changing
// anything.
bool RMRccp::answerWithoutQuorum(RMResponse *response) {
  if (rmcp_->hasQuorum()) return false;
  response->errorResponse(RMCommonError(RM_ERR_NO_QUORUM).get());
  return true;
}

void RMRccp::defineResource(RMDefineResourceResponse *response, uint32_t, const rm_attribute_value_t *values,
                            uint32_t count) {
  if (!classDef_ || !resourceTable_) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  if (answerWithoutQuorum(response)) return;
  if (!checkDefineValues(response, values, count)) {
    response->responseComplete();
    return;
  }
  // Hook for derived classes. It runs before a handle is made or a row written, so an exception
  // from it leaves no trace of the resource.
  validateDefineParms(values, count);
  zv_resource_handle_t handle;
  makeResourceHandles(rmcp_->getNodeNumber(), 0, 1, &handle);
  RMAttrList row = newRowValues(handle, values, count);
  // The row is written before the object enters the map, so an exception from the table leaves no
  // object without a row.
  resourceTable_->addRow(row.data(), row.count());
  if (RMRcp *rcp = createRCP(&handle, row.data(), row.count())) addRcp(rcp);
  response->defineResourceResponse(&handle, nullptr);
  response->responseComplete();
  int32_t defined = 0;  // ResourceDefined
  // Comes after the completion, so the client has its answer before the class's event. Nothing is
  // reported unless attribute 0 is being monitored.
  reportDynAttributeValues(&defined, 1, nullptr);
}

void RMRccp::validateDefineParms(const rm_attribute_value_t *, uint32_t) {}

void RMRccp::checkRequest(const RMRequest &, RMResponse &response) {
  response.errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
}

void RMRccp::undefineResources(RMUndefineResourcesResponse *response, uint32_t, const zv_resource_handle_t *handles,
                               uint32_t count) {
  if (!resourceTable_) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  if (answerWithoutQuorum(response)) return;
  std::vector<zv_resource_handle_t> undefined;
  for (uint32_t i = 0; i < count; ++i) {
    // Handles are judged one by one, so an unknown one does not hold back the others. A handle
    // listed twice succeeds once and is then unknown, as its object has left the map.
    if (!findRcpByHandle(&handles[i])) {
      response->undefineResourcesResponse(&handles[i], RMCommonError(RM_ERR_UNKNOWN_HANDLE).get());
      continue;
    }
    zv_value_t key{};
    key.handle = const_cast<zv_resource_handle_t *>(&handles[i]);
    // The row goes first: if the table throws, the object is still in the map and matches its row.
    resourceTable_->deleteRowByKey(key, ZV_RSRC_HANDLE_PTR);
    destroyRcp(&handles[i]);
    response->undefineResourcesResponse(&handles[i], nullptr);
    undefined.push_back(handles[i]);
  }
  response->responseComplete();
  // When no handle was undefined there is nothing to notify or report.
  if (undefined.empty()) return;
  notifyResourcesUndefined(undefined.data(), static_cast<uint32_t>(undefined.size()));
  int32_t undefinedId = 1;  // ResourceUndefined
  reportDynAttributeValues(&undefinedId, 1, nullptr);
}

void RMRccp::refreshConfig(RMSimpleResponse *response) {
  response->simpleResponse(nullptr);
  response->responseComplete();
}

// Out-of-range ids are answered at once, the others after a single read of row 0. With five
// attributes, ids 99 and 0 give the range error for 99 and then the value of 0.
void RMRccp::getClassAttributeValues(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count) {
  if (!classDef_ || !classTable_) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  RMAttrList wanted;
  for (uint32_t i = 0; i < count; ++i) {
    if (ids[i] < 0 || static_cast<uint32_t>(ids[i]) >= classDef_->persClassAttrCount) {
      response->attributeValueErrorResponse(ids[i], RMCommonError(RM_ERR_ATTR_RANGE).get());
      continue;
    }
    rm_attribute_value_t slot{};
    slot.attribute_id = ids[i];
    wanted.adopt(slot);
  }
  if (!wanted.empty()) {
    classTable_->getFieldsByIndex(0, wanted.data(), wanted.count());
    for (uint32_t i = 0; i < wanted.count(); ++i) response->attributeValueResponse(&wanted[i], 1);
  }
  response->responseComplete();
}

void RMRccp::validateSetClassParms(const rm_attribute_value_t *, uint32_t) {}

// Unlike the define check, this answers an error for each bad value and goes on, returning the
// values that passed. Callers write those and answer their success themselves.
RMAttrList RMRccp::checkSetValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values, uint32_t count,
                                  const dorv_rmf::RMPersAttrDefs *defs, uint32_t defCount, uint32_t variety) {
  RMAttrList accepted;
  std::vector<bool> seen(defCount, false);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = values[i].attribute_id;
    int32_t error = 0;
    if (id < 0 || static_cast<uint32_t>(id) >= defCount) {
      error = RM_ERR_ATTR_RANGE;
    } else if (seen[id]) {
      error = RM_ERR_REPEATED;
    } else if (variety > 0 && variety < 64 && !(defs[id].varieties & (uint64_t{1} << variety))) {
      error = RM_ERR_WRONG_VARIETY;
    } else if (defs[id].properties & dorv_rmf::RM_ATTR_READ_ONLY) {
      error = RM_ERR_NOT_SETTABLE;
    } else if (values[i].data_type != defs[id].dataType) {
      error = RM_ERR_WRONG_TYPE;
    }
    if (error) {
      response->attributeIdResponse(id, RMCommonError(error).get());
      continue;
    }
    // Marked only on acceptance, so a value rejected for its type does not turn a later correct
    // one for the same id into a repeat.
    seen[id] = true;
    accepted.add(id, values[i].data_type, values[i].value);
  }
  return accepted;
}

void RMRccp::setClassAttributeValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                                     uint32_t count) {
  if (!classDef_ || !classTable_) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  RMAttrList accepted =
      checkSetValues(response, values, count, classDef_->pPersClassAttrs, classDef_->persClassAttrCount, 0);
  if (!accepted.empty()) {
    // Hook that sees just the accepted values and runs before they are written.
    validateSetClassParms(accepted.data(), accepted.count());
    classTable_->setFieldsByIndex(0, accepted.data(), accepted.count());
    for (uint32_t i = 0; i < accepted.count(); ++i) response->attributeIdResponse(accepted[i].attribute_id, nullptr);
  }
  response->responseComplete();
  // Clients are notified after the write and the completion, and only of attributes whose
  // notification flag is on.
  RMAttrList notified;
  for (uint32_t i = 0; i < accepted.count(); ++i) {
    if (notification_.test(accepted[i].attribute_id)) {
      notified.add(accepted[i].attribute_id, accepted[i].data_type, accepted[i].value);
    }
  }
  if (!notified.empty()) notifyPersistentClassAttrsModified(notified.data(), notified.count());
}

void RMRccp::invokeClassAction(RMActionResponse *response, int32_t, const zv_structured_data_t *) {
  response->actionErrorResponse(RMCommonError(RM_ERR_UNKNOWN_ACTION).get());
  response->responseComplete();
}

RMIdRules RMRccp::rules(bool dynamic, RMAttributeValueResponse *response) {
  // Without a class definition the range is 0, which leaves no valid id.
  uint32_t range = classDef_ ? (dynamic ? classDef_->dynClassAttrCount : classDef_->persClassAttrCount) : 0;
  return RMRulesOf(*this, dynamic, range, response);
}

void RMRccp::enablePersClassAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                              uint32_t count) {
  RMFlagsOn(response, ids, count, notification_, rules(false, response), true);
}

void RMRccp::disablePersClassAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                               uint32_t count) {
  RMFlagsOff(response, ids, count, notification_, rules(false, response));
}

// Reads the current values from row 0 for those ids that are in range and have notification on. If
// none qualify, nothing is read or answered.
void RMRccp::reportPersAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response) {
  if (!classDef_ || !classTable_) return;
  std::vector<int32_t> taken = RMDistinctIds(ids, count, [this](int32_t id) {
    return id >= 0 && static_cast<uint32_t>(id) < classDef_->persClassAttrCount && notification_.test(id);
  });
  if (taken.empty()) return;
  RMAttrList values = RMIdSlots(taken);
  classTable_->getFieldsByIndex(0, values.data(), values.count());
  RMReportValues(response, values, [this](auto *v, uint32_t n) { notifyPersistentClassAttrsModified(v, n); });
}

void RMRccp::startMonitoringClassAttrs(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count) {
  RMFlagsOn(response, ids, count, monitoring_, rules(true, response), false);
}

void RMRccp::startMonitoring(int32_t) {}

void RMRccp::stopMonitoringClassAttrs(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count) {
  RMFlagsOff(response, ids, count, monitoring_, rules(true, response));
}

void RMRccp::stopMonitoring(int32_t) {}

// Each dynamic attribute is reported with the value 1, as an occurrence rather than stored state;
// ids that are out of range or not monitored are dropped.
void RMRccp::reportDynAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response) {
  if (!classDef_) return;
  std::vector<int32_t> taken = RMDistinctIds(ids, count, [this](int32_t id) {
    return id >= 0 && static_cast<uint32_t>(id) < classDef_->dynClassAttrCount && monitoring_.test(id);
  });
  if (taken.empty()) return;
  RMAttrList values;
  for (int32_t id : taken) {
    zv_value_t one{};
    one.u32 = 1;
    values.add(id, classDef_->pDynClassAttrs[id].dataType, one);
  }
  RMReportValues(response, values, [this](auto *v, uint32_t n) { notifyDynamicClassAttrsModified(v, n); });
}

namespace {
void notSupported(RMSimpleResponse *response) {
  response->simpleResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
  response->responseComplete();
}
}  // namespace

void RMRccp::startMonitoringMatchSet(RMSimpleResponse *response, const char *) { notSupported(response); }
void RMRccp::stopMonitoringMatchSet(RMSimpleResponse *response, const char *) { notSupported(response); }
void RMRccp::connectionChanged(int) {}
void RMRccp::getClassACL(RMSimpleResponse *response) { notSupported(response); }
void RMRccp::setClassACL(RMSimpleResponse *response, const zv_binary_t *) { notSupported(response); }
void RMRccp::getNewResourceACL(RMSimpleResponse *response) { notSupported(response); }
void RMRccp::setNewResourceACL(RMSimpleResponse *response, const zv_binary_t *) { notSupported(response); }
uint64_t RMRccp::getTargetNodeId() { return 0; }
void RMRccp::newResourceApplied(const zv_resource_handle_t *, const rm_attribute_value_t *, uint32_t) {}
void RMRccp::newResourceCommitted(const zv_resource_handle_t *, const rm_attribute_value_t *, uint32_t) {}
void RMRccp::newResourceAborted(const zv_resource_handle_t *, const rm_attribute_value_t *, uint32_t) {}
void RMRccp::delResourceApplied(const zv_resource_handle_t *) {}
void RMRccp::delResourceCommitted(const zv_resource_handle_t *) {}
void RMRccp::delResourceAborted(const zv_resource_handle_t *) {}
void RMRccp::chgClassApplied(const rm_attribute_value_t *, uint32_t) {}
void RMRccp::chgClassCommitted(const rm_attribute_value_t *, uint32_t) {}
void RMRccp::chgClassAborted(const rm_attribute_value_t *, uint32_t) {}

// Fills count handles with strictly increasing serials. The static counter is shared by all
// classes of the process, so two classes cannot draw the same serial either.
void RMRccp::makeResourceHandles(uint32_t nodeNumber, int fixed, uint32_t count, zv_resource_handle_t *handles) {
  // Serials run with the real time in microseconds, and never twice in this process;
  // the node id (or number) in the handle keeps the nodes apart.
  static std::atomic<uint64_t> lastSerial{0};
  // The full node id is used for this node when it is known; another node is identified by its
  // number alone.
  uint64_t nodeId = nodeNumber == rmcp_->getNodeNumber() && rmcp_->getNodeId() ? rmcp_->getNodeId() : nodeNumber;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    uint64_t previous = lastSerial.load();
    uint64_t serial;
    // A failed exchange reloads previous, so the serial is worked out again from the newest value.
    // If the clock stands still or steps back, previous + 1 wins: with now 1000 and previous 1000
    // the serial is 1001.
    do {
      serial = std::max(now, previous + 1);
    } while (!lastSerial.compare_exchange_weak(previous, serial));
    cu_make_rsrc_hndl_1(classId_, fixed, nodeId, serial, &handles[i]);
  }
}


void RMRccp::notifyPersistentClassAttrsModified(const rm_attribute_value_t *values, uint32_t count) {
  rmcp_->notify(classNotification(RMNotificationKind::PersistentClassAttrs, *this, values, count));
}

void RMRccp::notifyDynamicClassAttrsModified(const rm_attribute_value_t *values, uint32_t count) {
  rmcp_->notify(classNotification(RMNotificationKind::DynamicClassAttrs, *this, values, count));
}

void RMRccp::notifyResourcesUndefined(const zv_resource_handle_t *handles, uint32_t count) {
  RMNotification n = classNotification(RMNotificationKind::ResourcesUndefined, *this, nullptr, 0);
  // The handles are copied into the notification, so the caller's array need not outlive the call.
  n.handles.assign(handles, handles + count);
  rmcp_->notify(n);
}

bool RMRccp::testMonitoringFlag(int32_t id) { return monitoring_.test(id); }
bool RMRccp::testNotificationFlag(int32_t id) { return notification_.test(id); }

// Returns false for an index out of range, leaving value untouched, or when the table finds no
// row. Otherwise value is overwritten without being freed, so the caller must not pass one that
// still owns memory.
bool RMRccp::getAttributeValue(const zv_resource_handle_t *handle, int32_t index, rm_attribute_value_t &value) {
  if (!resourceTable_ || !classDef_ || index < 0 || static_cast<uint32_t>(index) >= classDef_->persResAttrCount) {
    return false;
  }
  value = rm_attribute_value_t{};
  value.attribute_id = index;
  zv_value_t key{};
  key.handle = const_cast<zv_resource_handle_t *>(handle);
  return resourceTable_->getFieldsByKey(key, ZV_RSRC_HANDLE_PTR, &value, 1);
}

}  // namespace dorv_rmf2v
