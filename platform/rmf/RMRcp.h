#pragma once
// The resource control point: the framework's object for one resource of a class. The
// framework calls its virtual operations on the command threads, with a response to
// answer and complete; the default bodies serve a resource from its row of the class's
// resource table, with the class definition of its class control point.
//
// A resource control point is reserved (reserve) while a request or a command uses it;
// its deletion waits until no reservation is left. A control point that answers later
// than the call (online, offline, reset finished by a command) keeps its response with
// RMResponse::hold.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/ResourceHandle.h"
#include "platform/base/ThreadSafety.h"
#include "platform/base/Values.h"
#include "platform/rmf/RMAttrFlags.h"
#include "platform/rmf/RMResponse.h"

namespace dorv_rmf2v {

class RMRccp;
class RMRmcp;

class RMRcp {
 public:
  RMRcp(const zv_resource_handle_t *handle, RMRccp *rccp, uint32_t variety = 1);
  RMRcp(const RMRcp &) = delete;
  RMRcp &operator=(const RMRcp &) = delete;

  // Virtual operations in slot order.
  virtual ~RMRcp();                                                                           // 1
  virtual void setResourceVariety(uint32_t variety);                                          // 2
  virtual uint32_t getResourceVariety();                                                      // 3
  // Called when the resource's row was deleted, before the control point is destroyed.
  virtual void deleteRcp();                                                                   // 4
  virtual void getAttributeValues(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count);  // 5
  // Class checks of a set; throws dorv_base::CErrorException to refuse the set.
  virtual void validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count);   // 6
  virtual void setAttributeValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                                  uint32_t count);                                            // 7
  virtual void invokeAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input);  // 8
  virtual void enablePersResourceAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                                   uint32_t count);                           // 9
  virtual void disablePersResourceAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                                    uint32_t count);                          // 10
  // Reports the ids with notification on, to the response or (null) as a notification.
  virtual void reportPersAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response);  // 11
  virtual void startMonitoringResourceAttrs(RMAttributeValueResponse *response, const int32_t *ids,
                                            uint32_t count);                                  // 12
  // Per attribute id, when its monitoring starts or stops.
  virtual void startMonitoring(int32_t id);                                                   // 13
  virtual void stopMonitoringResourceAttrs(RMAttributeValueResponse *response, const int32_t *ids,
                                           uint32_t count);                                   // 14
  virtual void stopMonitoring(int32_t id);                                                    // 15
  // Reports the monitored ids' values, to the response or (null) as a notification. The
  // framework keeps no dynamic values: the default reports nothing.
  virtual void reportDynAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response);  // 16
  // `handles` are the supporting resources named with the request.
  virtual void online(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count);   // 17
  virtual void offline(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count);  // 18
  virtual void reset(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count);    // 19
  virtual void getResourceACL(RMSimpleResponse *response);                                    // 20
  virtual void setResourceACL(RMSimpleResponse *response, const zv_binary_t *acl);            // 21
  // The node a request for this resource must run on; 0 for this node.
  virtual uint64_t getTargetNodeId();                                                         // 22
  // A change of the resource's row, reported by the versioned update.
  virtual void chgResourceApplied(const rm_attribute_value_t *values, uint32_t count);        // 23
  virtual void chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count);      // 24
  virtual void chgResourceAborted(const rm_attribute_value_t *values, uint32_t count);        // 25

  const zv_resource_handle_t *getResourceHandle() const { return &handle_; }
  RMRccp *getRccp() const { return rccp_; }
  RMRmcp *getRmcp() const;

  void notifyPersistentResourceAttrsModified(const rm_attribute_value_t *values, uint32_t count);
  void notifyDynamicResourceAttrsModified(const rm_attribute_value_t *values, uint32_t count);

  bool testMonitoringFlag(int32_t id);
  bool testNotificationFlag(int32_t id);

  // Reservations keep the control point alive; awaitUnreserved blocks until none is left.
  void reserve();
  // Ends a reservation; the last one of a retired control point destroys it, so the
  // caller must not use the control point after its release.
  void release();
  void awaitUnreserved();
  // Destroys the control point now, or at the release of its last reservation: a row
  // deleted while a request still uses its control point (the thread that applies
  // updates never waits for requests).
  void retire();

 private:
  RMIdRules rules(bool dynamic, RMAttributeValueResponse *response);
  bool inVariety(uint64_t varieties);

  zv_resource_handle_t handle_;
  RMRccp *rccp_;
  std::atomic<uint32_t> variety_;
  RMAttrFlags monitoring_;
  RMAttrFlags notification_;
  dorv_base::AnnotatedMutex reserveMutex_;
  std::condition_variable released_;
  uint32_t reservations_ GUARDED_BY(reserveMutex_) = 0;
  bool retired_ GUARDED_BY(reserveMutex_) = false;
};

// Keeps a control point reserved for a scope.
class RMRcpReservation {
 public:
  explicit RMRcpReservation(RMRcp *rcp) : rcp_(rcp) {}
  ~RMRcpReservation() {
    if (rcp_) rcp_->release();
  }
  RMRcpReservation(const RMRcpReservation &) = delete;
  RMRcpReservation &operator=(const RMRcpReservation &) = delete;
  RMRcp *get() const { return rcp_; }

 private:
  RMRcp *rcp_;
};

}  // namespace dorv_rmf2v
