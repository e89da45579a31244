#pragma once
// The managed resource class "VEK.ManagedResource" on the shared frame: a resource of
// another class, or a resource group of this daemon, made a member of a resource group. Its
// define finds the group and the member and locks their trees before the verification
// (TOLVA::verifyRsrcObj); the model member is built once the row is committed. At start-up
// every stored row is loaded, deleted, or kept on hold and loaded again by a retry timer
// when its real resource could not be checked with the WQT at that moment.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/support/TimeBlock.h"
#include "platform/base/ThreadSafety.h"

class RG;
class Resource;
class ManagedResourceRccp;

// Attribute ids of a managed resource's row.
enum MRAttribute : int32_t {
  MR_HANDLE = 0,
  MR_VARIETY = 1,
  MR_MANAGEDRESOURCE = 2,
  MR_MANDATORY = 3,
  MR_MEMBEROF = 4,
  MR_SELECTFROMPOLICY = 5,
  MR_SUBSCRIPTION = 6,
};

// Dynamic resource attribute ids of a managed resource.
enum MRDynAttribute : int32_t { MR_DYN_CONFIGCHANGED = 0, MR_DYN_AUTODETAILS = 1, MR_DYN_CONFIGVALIDITY = 2 };

// One managed resource's control point. On hold while a registration retry of its row is
// pending: changes are refused meanwhile.
class ManagedResourceRcp : public ResourceRcp {
 public:
  ManagedResourceRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name, uint32_t variety);

  void setpRsrc(Resource *resource) override { pRsrc.store(resource); }
  Resource *getpRsrc() const { return pRsrc.load(); }
  void setOnHold(bool held) { onHold.store(held); }
  bool isOnHold() const { return onHold.load(); }
  // The engine's automation details: at most seven values are kept (more are ignored),
  // reported without a response.
  void setAutoDetails(const uint32_t *values, uint32_t count);

 protected:
  cu_error_t *heldBack() override;
  cu_error_t *checkSetValue(const rm_attribute_value_t &value) override;
  cu_error_t *verifyChange(const dorv_rmf2v::RMAttrList &values) override;
  void gatherTrees(const dorv_rmf2v::RMAttrList &values, ResList &trees) override;
  void applyChange(const dorv_rmf2v::RMAttrList &values) override;
  ResBase *requestObject() override;
  void discardDynValue(int32_t attributeId, zv_value_t value) override;

 private:
  // The object whose trees move with a change: the nested group the member stands for, or
  // the member itself.
  ResBase *movingObject() const;

  std::atomic<Resource *> pRsrc{nullptr};
  std::atomic<bool> onHold{false};
  // What a change's verification gave (target group, member); set and read inside the
  // change's update, which the update controller runs one at a time.
  RG *its_TargetGroup = nullptr;
  ResBase *its_Member = nullptr;
};

// The registration retry of one stored row: due 5 seconds after it was armed, it loads the
// row of its ManagedResource handle again (ManagedResourceRccp::doTime).
class RccpTime : public TimeBlock {
 public:
  RccpTime(int seconds, ManagedResourceRccp *callback) : TimeBlock(seconds), pCallback(callback) {}

  void doTime() override;
  int getReason() override { return reason; }
  void setReason(int value) { reason = value; }
  const zv_resource_handle_t &getParam() const { return param; }
  void setParam(const zv_resource_handle_t &handle) { param = handle; }

 private:
  ManagedResourceRccp *pCallback;
  int reason = 0;
  zv_resource_handle_t param{};
};

class ManagedResourceRccp : public ResourceClassRccp {
 public:
  ManagedResourceRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva);
  // Retry timers still pending are taken off the worker and deleted.
  ~ManagedResourceRccp() override;

  dorv_rmf2v::RMRcp *newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) override;
  // Loads every stored row (retry 0: at start-up, inside the verification's update), or
  // with retry 1 the rows of that ManagedResource handle (ManagedResourceLoad.cpp).
  void createRsrc(unsigned retry, zv_resource_handle_t handle);
  // The start-up reading of every row.
  void createRsrc() override { createRsrc(0, zv_resource_handle_t{}); }
  // A retry timer's expiry, on the worker thread: the row is loaded again in an update of
  // its own; a busy update controller arms the timer again. The timer is then deleted.
  void doTime(RccpTime *timer);
  // The delay of a registration retry, in seconds.
  static constexpr int RETRY_SECONDS = 5;

 protected:
  cu_error_t *checkDefineValue(const rm_attribute_value_t &value) override;
  cu_error_t *prepareDefine(const dorv_rmf2v::RMAttrList &definition, ResList &trees) override;
  cu_error_t *verifyDefinition(const dorv_rmf2v::RMAttrList &definition) override;
  cu_error_t *createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                             const dorv_rmf2v::RMAttrList &definition) override;
  void defineFailed() override;
  bool answersBeforeComplete() const override { return true; }
  ResBase *modelObjectOf(dorv_rmf2v::RMRcp *rcp) override;
  cu_error_t *deleteFromRegistry(ResBase *object) override;
  ResBase *undefinedAlongside(ResBase *object) override;
  cu_error_t *replaceCheck(const dorv_rmf2v::RMAttrList &definition) override;
  void selectInReplacement(dorv_rmf2v::RMEnumResourcesResponse *response, const char *selectString) override;

 private:
  friend class ManagedResourceRcp;  // a change takes the define's value checks
  // The outcome of one stored row's load.
  enum LoadOutcome { LOADED, DELETED, RETRIED };
  LoadOutcome loadRow(const dorv_rmf2v::RMAttrList &row, unsigned retry);
  void armRetry(const zv_resource_handle_t &managed, ManagedResourceRcp *rcp);
  // Hands the timer to the worker as pending (deletes it when there is no worker).
  void startRetry(RccpTime *timer);

  // The group and member of the define in progress; set and read inside the define's
  // update, which the update controller runs one at a time.
  RG *its_DefineGroup = nullptr;
  ResBase *its_DefineMember = nullptr;
  // The retry timer armed last (only written).
  std::atomic<RccpTime *> pItsRegRetry{nullptr};
  // The retry timers handed to the worker and not fired yet: a timer firing is taken off
  // before it runs, so that the class control point's end deletes each one once.
  dorv_base::AnnotatedMutex its_RetryLock;
  std::set<RccpTime *> its_PendingRetries GUARDED_BY(its_RetryLock);
};
