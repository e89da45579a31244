#pragma once
// The class control point: the framework's object for one resource class of a resource
// manager. The framework calls its virtual operations on the command threads with a
// response to answer and complete. The default bodies serve the class from its static
// definition and its two registry tables: they check ids, types, varieties, the
// invalid-at-define and required bitmaps and read-only attributes, then call the
// validate slots, and write the rows directly. A class that keeps its rows through
// replicated updates overrides the operations that change them.
//
// Resource control points are kept by handle; the class control point owns them.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMTable.h"
#include "platform/rmf/RMAttrFlags.h"
#include "platform/rmf/RMHandleKey.h"
#include "platform/rmf/RMRcp.h"
#include "platform/rmf/RMResponse.h"

namespace dorv_rmf2v {

class RMRmcp;

// A monitor of the class's resources kept by the framework for a class that wants one.
class RMMonitor {
 public:
  virtual ~RMMonitor() = default;
};

class RMRccp {
 public:
  // A class whose control point opens its own tables (setClassTable, setResourceTable)
  // and gives its definition with setClassDef when it uses the default bodies.
  RMRccp(const char *className, uint32_t objectType, RMRmcp *rmcp);
  // A class served from its definition: both tables are opened (created when absent).
  RMRccp(const dorv_rmf::RMClassDef *classDef, RMRmcp *rmcp);
  // The class id of a class name in handles: a 16-bit digest, the same on every node.
  static uint16_t classIdOf(const char *className);
  RMRccp(const RMRccp &) = delete;
  RMRccp &operator=(const RMRccp &) = delete;

  // Virtual operations in slot order.
  virtual ~RMRccp();                                                                          // 1
  virtual dorv_rmf::RMTable *getClassTable();                                                 // 2
  virtual dorv_rmf::RMTable *getResourceTable();                                              // 3
  virtual RMMonitor *getMonitor();                                                            // 4
  // A control point for an existing row, read from the resource table; null with the
  // error set when there is no row.
  virtual RMRcp *createRCP(const zv_resource_handle_t *handle, cu_error_t **error);           // 5
  // A control point for a row with these values (a new row applied, or a row read).
  virtual RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                           uint32_t count);                                                   // 6
  virtual void addRcp(RMRcp *rcp);                                                            // 7
  // Takes the control point out of the class (it is not destroyed).
  virtual void removeRcp(RMRcp *rcp);                                                         // 8
  virtual RMRcp *findRcpByHandle(const zv_resource_handle_t *handle);                        // 9
  // As findRcpByHandle, with the control point reserved for the caller (release it).
  virtual RMRcp *findAndReserveRcp(const zv_resource_handle_t *handle);                      // 10
  // Calls fn for every control point until it answers 0; answers how many were visited.
  virtual uint32_t enumerateRcps(int (*fn)(RMRcp *rcp, void *arg), void *arg);               // 11
  virtual void bindRCP(RMRcp *rcp);                                                           // 12
  virtual void unbindRCP(RMRcp *rcp);                                                         // 13
  virtual void enumerateResources(RMEnumResourcesResponse *response);                         // 14
  virtual void enumerateSelectResources(RMEnumResourcesResponse *response, const char *selectString);  // 15
  virtual void validateResourceHandles(RMValidateResourceHandlesResponse *response,
                                       const zv_resource_handle_t *handles, uint32_t count);  // 16
  virtual void defineResource(RMDefineResourceResponse *response, uint32_t options,
                              const rm_attribute_value_t *values, uint32_t count);            // 17
  // Class checks of a define after the framework's; throws dorv_base::CErrorException.
  virtual void validateDefineParms(const rm_attribute_value_t *values, uint32_t count);       // 18
  virtual void undefineResources(RMUndefineResourcesResponse *response, uint32_t options,
                                 const zv_resource_handle_t *handles, uint32_t count);        // 19
  virtual void refreshConfig(RMSimpleResponse *response);                                     // 20
  virtual void getClassAttributeValues(RMAttributeValueResponse *response, const int32_t *ids,
                                       uint32_t count);                                       // 21
  virtual void validateSetClassParms(const rm_attribute_value_t *values, uint32_t count);     // 22
  virtual void setClassAttributeValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                                       uint32_t count);                                       // 23
  virtual void invokeClassAction(RMActionResponse *response, int32_t actionId,
                                 const zv_structured_data_t *input);                          // 24
  virtual void enablePersClassAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                                uint32_t count);                              // 25
  virtual void disablePersClassAttrsNotification(RMAttributeValueResponse *response, const int32_t *ids,
                                                 uint32_t count);                             // 26
  virtual void reportPersAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response);  // 27
  virtual void startMonitoringClassAttrs(RMAttributeValueResponse *response, const int32_t *ids,
                                         uint32_t count);                                     // 28
  virtual void startMonitoring(int32_t id);                                                   // 29
  virtual void stopMonitoringClassAttrs(RMAttributeValueResponse *response, const int32_t *ids,
                                        uint32_t count);                                      // 30
  virtual void stopMonitoring(int32_t id);                                                    // 31
  // Reports each monitored id with the quantum value 1 (the class attributes the framework
  // knows are events), to the response or as a notification.
  virtual void reportDynAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response);  // 32
  virtual void startMonitoringMatchSet(RMSimpleResponse *response, const char *selectString);  // 33
  virtual void stopMonitoringMatchSet(RMSimpleResponse *response, const char *selectString);   // 34
  virtual void connectionChanged(int state);                                                  // 35
  virtual void getClassACL(RMSimpleResponse *response);                                       // 36
  virtual void setClassACL(RMSimpleResponse *response, const zv_binary_t *acl);               // 37
  virtual void getNewResourceACL(RMSimpleResponse *response);                                 // 38
  virtual void setNewResourceACL(RMSimpleResponse *response, const zv_binary_t *acl);         // 39
  // The node a class request must run on; 0 for this node.
  virtual uint64_t getTargetNodeId();                                                         // 40
  // Rows of a versioned update, as applied, committed or aborted on this node.
  virtual void newResourceApplied(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                  uint32_t count);                                            // 41
  virtual void newResourceCommitted(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                    uint32_t count);                                          // 42
  virtual void newResourceAborted(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                  uint32_t count);                                            // 43
  virtual void delResourceApplied(const zv_resource_handle_t *handle);                        // 44
  virtual void delResourceCommitted(const zv_resource_handle_t *handle);                      // 45
  virtual void delResourceAborted(const zv_resource_handle_t *handle);                        // 46
  virtual void chgClassApplied(const rm_attribute_value_t *values, uint32_t count);           // 47
  virtual void chgClassCommitted(const rm_attribute_value_t *values, uint32_t count);         // 48
  virtual void chgClassAborted(const rm_attribute_value_t *values, uint32_t count);           // 49
  // A request to check only (RMRequest::check): answers the refusals and completes; the
  // default refuses with RM_ERR_NOT_SUPPORTED.
  virtual void checkRequest(const RMRequest &request, RMResponse &response);                   // 50

  const char *getClassName() const { return className_.c_str(); }
  uint32_t getObjectType() const { return objectType_; }
  RMRmcp *getRmcp() const { return rmcp_; }
  const dorv_rmf::RMClassDef *getClassDef() const { return classDef_; }
  // The class id that this class's handles carry.
  uint16_t getClassId() const { return classId_; }

  void setClassDef(const dorv_rmf::RMClassDef *classDef) { classDef_ = classDef; }
  void setClassTable(dorv_rmf::RMTable *table) { classTable_ = table; }
  void setResourceTable(dorv_rmf::RMTable *table) { resourceTable_ = table; }

  // `count` new handles unique in the cluster into `handles`: resources of node
  // `nodeNumber`, fixed to it when `fixed` is non-zero.
  void makeResourceHandles(uint32_t nodeNumber, int fixed, uint32_t count, zv_resource_handle_t *handles);

  // Creates the control points of every row of the resource table (at start-up).
  void createRCPs();
  // Takes a control point out and destroys it once no request uses it (RMRcp::retire).
  void destroyRcp(const zv_resource_handle_t *handle);

  void notifyPersistentClassAttrsModified(const rm_attribute_value_t *values, uint32_t count);
  void notifyDynamicClassAttrsModified(const rm_attribute_value_t *values, uint32_t count);
  void notifyResourcesUndefined(const zv_resource_handle_t *handles, uint32_t count);

  bool testMonitoringFlag(int32_t id);
  bool testNotificationFlag(int32_t id);

  // A define, change or undefine is refused on a node whose side of the peer domain has no
  // quorum (RMRmcp::hasQuorum): answers RM_ERR_NO_QUORUM then, and true.
  bool answerWithoutQuorum(RMResponse *response);

  // The set checks shared by class and resource sets: range, repetition, read-only,
  // type and (with `variety` > 0) variety; failures answered per id. The values that
  // passed are returned.
  RMAttrList checkSetValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values, uint32_t count,
                            const dorv_rmf::RMPersAttrDefs *defs, uint32_t defCount, uint32_t variety);

  // The id of the persistent resource attribute of this name, or -1.
  int32_t resourceAttrId(const char *name) const;

  // Reads one attribute of a resource's row into `value` (the caller frees it); false
  // when the resource or the attribute does not exist.
  bool getAttributeValue(const zv_resource_handle_t *handle, int32_t index, rm_attribute_value_t &value);

 protected:
  // The framework's checks of a define: each failure answered once with the all-zero
  // handle. True when the values pass.
  bool checkDefineValues(RMDefineResourceResponse *response, const rm_attribute_value_t *values, uint32_t count);
  // The row of a new resource: ResourceHandle and Variety (1 unless given), then the
  // given values.
  RMAttrList newRowValues(const zv_resource_handle_t &handle, const rm_attribute_value_t *values, uint32_t count);

 private:
  RMIdRules rules(bool dynamic, RMAttributeValueResponse *response);
  void answerDefineError(RMDefineResourceResponse *response, int32_t errorId);

  std::string className_;
  uint32_t objectType_;
  RMRmcp *rmcp_;
  const dorv_rmf::RMClassDef *classDef_ = nullptr;
  uint16_t classId_;
  dorv_rmf::RMTable *classTable_ = nullptr;
  dorv_rmf::RMTable *resourceTable_ = nullptr;
  bool ownsTables_ = false;
  dorv_base::AnnotatedMutex rcpsMutex_;  // guards rcps_
  std::map<RMHandleKey, RMRcp *> rcps_ GUARDED_BY(rcpsMutex_);
  RMAttrFlags monitoring_;
  RMAttrFlags notification_;
};

// True when bit `id` is set in an id bitmap (bit id % 8 of byte id / 8); false for null.
bool RMTestIdBit(const uint8_t *bitmap, int32_t id);

}  // namespace dorv_rmf2v
