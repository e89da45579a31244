/*
 * Serves one resource from its row in the class's resource table, using the class definition to
 * decide which attribute ids exist and which fit the resource's variety. Gets and sets refuse
 * unsuitable attributes one by one and handle the rest in a single table call keyed by the handle.
 * Two flag sets, one for notification and one for monitoring, are switched by the enable, disable,
 * start and stop methods; the notification flags then decide what a set or a report sends.
 * Lifetime runs through a reservation count under its own mutex: retire destroys the object at
 * once or leaves that to the last release.
 */
#include "platform/rmf/RMRcp.h"

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRmcp.h"

namespace dorv_rmf2v {

// A null handle leaves handle_ value-initialized. The class control point is only borrowed and is
// used without a null check later, so it must be given and must outlive this object.
RMRcp::RMRcp(const zv_resource_handle_t *handle, RMRccp *rccp, uint32_t variety)
    : handle_(handle ? *handle : zv_resource_handle_t{}), rccp_(rccp), variety_(variety) {}

RMRcp::~RMRcp() = default;

void RMRcp::setResourceVariety(uint32_t variety) { variety_.store(variety); }
uint32_t RMRcp::getResourceVariety() { return variety_.load(); }
void RMRcp::deleteRcp() {}

RMRmcp *RMRcp::getRmcp() const { return rccp_->getRmcp(); }

bool RMRcp::inVariety(uint64_t varieties) {
  // Bit n of the mask stands for variety n: variety 1 tests 0x2, so a mask of 0x6 matches and 0x1
  // does not. A variety of 64 or more matches every mask, and testing it first avoids a shift as
  // wide as the type, which is undefined.
  uint32_t variety = variety_.load();
  return variety >= 64 || (varieties & (uint64_t{1} << variety)) != 0;
}

// Each id out of range or of the wrong variety gets its own error and the others are still read,
// so one bad id does not fail the request. Only a failed read of the row gives one error for the
// whole request.
void RMRcp::getAttributeValues(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count) {
  const dorv_rmf::RMClassDef *def = rccp_->getClassDef();
  dorv_rmf::RMTable *table = rccp_->getResourceTable();
  if (!def || !table) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  RMAttrList wanted;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = ids[i];
    int32_t error = 0;
    // The sign is tested before the cast and the range before pPersResAttrs is indexed. With 10
    // attributes, ids 0 to 9 pass, while -1 and 10 are answered with RM_ERR_ATTR_RANGE.
    if (id < 0 || static_cast<uint32_t>(id) >= def->persResAttrCount) {
      error = RM_ERR_ATTR_RANGE;
    } else if (!inVariety(def->pPersResAttrs[id].varieties)) {
      error = RM_ERR_WRONG_VARIETY;
    }
    if (error) {
      response->attributeValueErrorResponse(id, RMCommonError(error).get());
      continue;
    }
    // A slot carries only its id at first; the table read below fills in the values, which are
    // then answered one at a time.
    rm_attribute_value_t slot{};
    slot.attribute_id = id;
    wanted.adopt(slot);
  }
  if (!wanted.empty()) {
    zv_value_t key{};
    key.handle = &handle_;
    if (!table->getFieldsByKey(key, ZV_RSRC_HANDLE_PTR, wanted.data(), wanted.count())) {
      response->errorResponse(RMCommonError(RM_ERR_UNKNOWN_HANDLE).get());
      return;
    }
    for (uint32_t i = 0; i < wanted.count(); ++i) response->attributeValueResponse(&wanted[i], 1);
  }
  response->responseComplete();
}

void RMRcp::validateSetResourceParms(const rm_attribute_value_t *, uint32_t) {}

void RMRcp::setAttributeValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values, uint32_t count) {
  const dorv_rmf::RMClassDef *def = rccp_->getClassDef();
  dorv_rmf::RMTable *table = rccp_->getResourceTable();
  if (!def || !table) {
    response->errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
    return;
  }
  // A true result ends the set here, before any value is checked or the row is touched.
  if (rccp_->answerWithoutQuorum(response)) return;
  RMAttrList accepted = rccp_->checkSetValues(response, values, count, def->pPersResAttrs, def->persResAttrCount,
                                              variety_.load());
  if (!accepted.empty()) {
    // Runs before the row changes, so a class that throws to refuse the set leaves the table as it
    // was.
    validateSetResourceParms(accepted.data(), accepted.count());
    zv_value_t key{};
    key.handle = &handle_;
    if (!table->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, accepted.data(), accepted.count())) {
      response->errorResponse(RMCommonError(RM_ERR_UNKNOWN_HANDLE).get());
      return;
    }
    // Reached only once the row has changed, so an override sees committed values, and sees them
    // before the client gets its answers.
    chgResourceCommitted(accepted.data(), accepted.count());
    for (uint32_t i = 0; i < accepted.count(); ++i) response->attributeIdResponse(accepted[i].attribute_id, nullptr);
  }
  response->responseComplete();
  if (accepted.empty()) return;
  // Notifications go out after the response is complete and cover only accepted attributes whose
  // flag is on. If 3 and 5 were set and only 5 is enabled, both ids are answered but only 5 is
  // notified. The control point is still used here, so the caller's reservation must last until
  // this method returns, not just until the response completes.
  RMAttrList notified;
  for (uint32_t i = 0; i < accepted.count(); ++i) {
    if (notification_.test(accepted[i].attribute_id)) {
      notified.add(accepted[i].attribute_id, accepted[i].data_type, accepted[i].value);
    }
  }
  if (!notified.empty()) notifyPersistentResourceAttrsModified(notified.data(), notified.count());
}

void RMRcp::invokeAction(RMActionResponse *response, int32_t, const zv_structured_data_t *) {
  response->actionErrorResponse(RMCommonError(RM_ERR_UNKNOWN_ACTION).get());
  response->responseComplete();
}

// Bundles the checks that the flag helpers apply to ids, for the dynamic or the persistent
// attributes. Without a class definition the range is 0, so no id qualifies.
RMIdRules RMRcp::rules(bool dynamic, RMAttributeValueResponse *response) {
  const dorv_rmf::RMClassDef *def = rccp_->getClassDef();
  uint32_t range = def ? (dynamic ? def->dynResAttrCount : def->persResAttrCount) : 0;
  RMIdRules rules = RMRulesOf(*this, dynamic, range, response);
  // Indexes def with no check of its own, so it may be called only with an id already found to be
  // below range.
  rules.inVariety = [this, def, dynamic](int32_t id) {
    return inVariety(dynamic ? def->pDynResAttrs[id].varieties : def->pPersResAttrs[id].varieties);
  };
  return rules;
}

void RMRcp::enablePersResourceAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                                uint32_t count) {
  RMFlagsOn(response, ids, count, notification_, rules(false, response), true);
}

void RMRcp::disablePersResourceAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                                 uint32_t count) {
  RMFlagsOff(response, ids, count, notification_, rules(false, response));
}

void RMRcp::reportPersAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response) {
  const dorv_rmf::RMClassDef *def = rccp_->getClassDef();
  dorv_rmf::RMTable *table = rccp_->getResourceTable();
  if (!def || !table) return;
  // Ids that are repeated, out of range or not enabled are dropped silently instead of answered
  // with an error. The range test comes first, so the flags are asked only about ids the class
  // defines.
  std::vector<int32_t> taken = RMDistinctIds(ids, count, [this, def](int32_t id) {
    return id >= 0 && static_cast<uint32_t>(id) < def->persResAttrCount && notification_.test(id);
  });
  if (taken.empty()) return;
  RMAttrList values = RMIdSlots(taken);
  zv_value_t key{};
  key.handle = &handle_;
  if (!table->getFieldsByKey(key, ZV_RSRC_HANDLE_PTR, values.data(), values.count())) return;
  RMReportValues(response, values, [this](auto *v, uint32_t n) { notifyPersistentResourceAttrsModified(v, n); });
}

void RMRcp::startMonitoringResourceAttrs(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count) {
  RMFlagsOn(response, ids, count, monitoring_, rules(true, response), false);
}

void RMRcp::startMonitoring(int32_t) {}

void RMRcp::stopMonitoringResourceAttrs(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count) {
  RMFlagsOff(response, ids, count, monitoring_, rules(true, response));
}

void RMRcp::stopMonitoring(int32_t) {}

void RMRcp::reportDynAttributeValues(const int32_t *, uint32_t, RMAttributeValueResponse *) {}

namespace {
// Shared default for operations a class does not override: it answers with an error and also
// completes, so the requester is not left waiting.
void notSupported(RMSimpleResponse *response) {
  response->simpleResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
  response->responseComplete();
}
}  // namespace

void RMRcp::online(RMSimpleResponse *response, const zv_resource_handle_t *, uint32_t) { notSupported(response); }
void RMRcp::offline(RMSimpleResponse *response, const zv_resource_handle_t *, uint32_t) { notSupported(response); }
void RMRcp::reset(RMSimpleResponse *response, const zv_resource_handle_t *, uint32_t) { notSupported(response); }
void RMRcp::getResourceACL(RMSimpleResponse *response) { notSupported(response); }
void RMRcp::setResourceACL(RMSimpleResponse *response, const zv_binary_t *) { notSupported(response); }
uint64_t RMRcp::getTargetNodeId() { return 0; }
void RMRcp::chgResourceApplied(const rm_attribute_value_t *, uint32_t) {}
void RMRcp::chgResourceCommitted(const rm_attribute_value_t *, uint32_t) {}
void RMRcp::chgResourceAborted(const rm_attribute_value_t *, uint32_t) {}

namespace {
// Builds what both notify methods send: the class name, this one handle and the given values. Only
// the kind differs between them.
RMNotification resourceNotification(RMNotificationKind kind, const RMRcp &rcp, const rm_attribute_value_t *values,
                                    uint32_t count) {
  RMNotification n;
  n.kind = kind;
  n.className = rcp.getRccp()->getClassName();
  n.handles.push_back(*rcp.getResourceHandle());
  n.values = RMAttrList(values, count);
  return n;
}
}  // namespace

void RMRcp::notifyPersistentResourceAttrsModified(const rm_attribute_value_t *values, uint32_t count) {
  getRmcp()->notify(resourceNotification(RMNotificationKind::PersistentResourceAttrs, *this, values, count));
}

void RMRcp::notifyDynamicResourceAttrsModified(const rm_attribute_value_t *values, uint32_t count) {
  getRmcp()->notify(resourceNotification(RMNotificationKind::DynamicResourceAttrs, *this, values, count));
}

bool RMRcp::testMonitoringFlag(int32_t id) { return monitoring_.test(id); }
bool RMRcp::testNotificationFlag(int32_t id) { return notification_.test(id); }

// The caller must know that the control point is still alive at this call; the count protects it
// only once it has been raised.
void RMRcp::reserve() {
  dorv_base::MutexLock lock(reserveMutex_);
  ++reservations_;
}

void RMRcp::release() {
  dorv_base::UniqueMutexLock lock(reserveMutex_);
  // With two reservations the first release goes from 2 to 1 and returns, and the second reaches 0
  // and goes on. A release without a reservation is ignored, so the unsigned count cannot wrap.
  if (reservations_ == 0 || --reservations_ != 0) return;
  if (retired_) {
    // The mutex is a member: deleting while it is held would destroy a locked mutex, and the
    // lock's destructor would then touch freed memory.
    lock.unlock();
    delete this;
    return;
  }
  // Signalled with the mutex still held, so a thread in awaitUnreserved cannot return and destroy
  // the object while notify_all is using released_.
  released_.notify_all();
}

// The object must have been created with new, and the caller must not touch it afterwards. The
// inner scope frees the mutex before the delete.
void RMRcp::retire() {
  {
    dorv_base::MutexLock lock(reserveMutex_);
    if (reservations_ != 0) {
      retired_ = true;
      return;
    }
  }
  delete this;
}

// Returns at once when nothing is reserved. The last release of a retired control point deletes it
// without waking this wait, so one object must not be both retired and waited for.
void RMRcp::awaitUnreserved() {
  dorv_base::UniqueMutexLock lock(reserveMutex_);
  released_.wait(lock.waitable(), [this]() REQUIRES(reserveMutex_) { return reservations_ == 0; });
}

}  // namespace dorv_rmf2v
