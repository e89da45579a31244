#pragma once
// The resource control point of a test resource. Online and offline become effective
// after the configured times, on the scheduler of the resource manager; reset is
// immediate; a change of ForceOpState sets the operational state at once. A floating
// resource takes part in the move protocol: prepare, then complete or cancel, each step
// taking MoveTime seconds, and while its MoveState is monitored it watches the OpState
// of its constituents, whose online nodes its READY state reports.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/AggregateWatch.h"
#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMScheduler.h"

class RMACSessionV1;

namespace vek_ninvel {

class TestRccp;
class RMOpEventCallback;

// The configurable behaviour of a test resource.
struct TestTimes {
  uint32_t timeToStart = 0;
  uint32_t timeToStop = 0;
  uint32_t writeToSyslog = 0;
  uint32_t moveTime = 0;
  uint32_t moveFail = 0;
};

class TestRcp : public dorv_rmf2v::RMAgRcp {
 public:
  TestRcp(const zv_resource_handle_t *handle, TestRccp *rccp, const zv_resource_handle_t *aggregate, uint64_t nodeId,
          uint32_t type, const TestTimes &times, uint32_t variety);
  ~TestRcp() override;

  void validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count) override;
  void invokeAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                    const zv_structured_data_t *input) override;
  void startMonitoring(int32_t id) override;
  void stopMonitoring(int32_t id) override;
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  void chgResourceApplied(const rm_attribute_value_t *, uint32_t) override {}
  void chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count) override;
  void doOnline(const zv_resource_handle_t *handles, uint32_t count) override;
  void doOffline(const zv_resource_handle_t *handles, uint32_t count) override;
  void doReset(const zv_resource_handle_t *handles, uint32_t count) override;

  TestRccp *getRccp() const;
  // Cancels every pending timed operation (waiting for one that runs).
  void stopTimers();

  uint32_t getMoveState();
  std::vector<uint64_t> getMoveNodes();
  void setMoveState(uint32_t state);
  uint32_t getOpQuorumState();
  void setOpQuorumState(uint32_t value);
  // The operational state a constituent on `nodeId` reported.
  void constituentStateChanged(uint64_t nodeId, uint32_t state);

 private:
  using PendingId = dorv_rmf2v::RMScheduler::OperationId TestRcp::*;
  // Adds the timed operation due after `seconds` into the pending id; an operation
  // pending there is cancelled first.
  void schedule(PendingId pending, const char *name, dorv_rmf2v::RMScheduler::Operation operation,
                uint32_t seconds);
  // Cancels the pending operation; one that runs is waited for.
  void cancel(PendingId pending);
  // Ends a due operation: clears its id; false when it was cancelled meanwhile.
  bool takeDue(PendingId pending);
  void report(int32_t id);
  void sysLog(const char *format, int number = 0);
  cu_error_t *moveAction(int32_t actionId);
  void registerConstituentWatch();
  void unregisterConstituentWatch();

  static void startDue(void *self);
  static void stopDue(void *self);
  static void prepareDue(void *self);
  static void completeDue(void *self);
  static void cancelDue(void *self);

  // Kept from the class control point, which the destructor may outlive.
  dorv_rmf2v::RMScheduler &scheduler_;
  RMACSessionV1 *session_;
  uint32_t itsConfigChangedState = 0;
  TestTimes times_;  // the configured behaviour, under the resource's lock
  uint32_t itsOpQuorumState = 0;
  dorv_rmf2v::RMScheduler::OperationId pItsStartCmd = 0;
  dorv_rmf2v::RMScheduler::OperationId pItsStopCmd = 0;
  dorv_rmf2v::RMScheduler::OperationId pItsPrepareCmd = 0;
  dorv_rmf2v::RMScheduler::OperationId pItsCompleteCmd = 0;
  dorv_rmf2v::RMScheduler::OperationId pItsCancelCmd = 0;
  vek_agent::AggregateWatch constituentWatch_;
  uint32_t moveState_ = 0;            // WQT_MOVESTATE_*
  std::vector<uint64_t> moveNodes_;   // the node list of MoveState
  std::map<uint64_t, uint32_t> onlinenodes;
};

}  // namespace vek_ninvel
