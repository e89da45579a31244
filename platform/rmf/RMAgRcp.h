#pragma once
// The resource control point of an agent resource manager. Online, offline and reset of
// a fixed resource run on its node (another node redirects them there); they call
// doOnline, doOffline or doReset, and the operation ends when the control point calls
// opComplete, from any thread. Attribute changes go to the leader, which replicates
// them; each node's control point then sees chgResourceApplied and
// chgResourceCommitted.
//
// Every node has a control point for each resource of the class; isLocal tells whether
// the resource is a fixed resource of this node.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/States.h"
#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMRcp.h"

namespace dorv_rmf2v {

class RMAgRccp;


class RMAgRcp : public RMRcp {
 public:
  // `nodeId`: the node of a fixed resource (0 for a floating one); `aggregate`: the
  // floating resource this one is a constituent of, or null; `type`: its resource type
  // (0 fixed, 1 floating, 2 both).
  RMAgRcp(const zv_resource_handle_t *handle, RMAgRccp *rccp, uint64_t nodeId, const zv_resource_handle_t *aggregate,
          uint32_t type, uint32_t reserved, uint32_t variety);
  ~RMAgRcp() override;

  void deleteRcp() override;
  void setAttributeValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                          uint32_t count) override;
  void online(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) override;
  void offline(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) override;
  void reset(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) override;
  uint64_t getTargetNodeId() override;

  // The checks of a change that only this resource's node can make, run there before the
  // leader replicates it (RMAgRccp); throws dorv_base::CErrorException to refuse. The
  // default accepts.
  virtual void validateSetResourceParmsOnNode(const rm_attribute_value_t *values, uint32_t count);

  // The operations; each ends with opComplete, or by throwing, which completes the
  // operation with the exception's error. The defaults complete at once.
  virtual void doOnline(const zv_resource_handle_t *handles, uint32_t count);
  virtual void doOffline(const zv_resource_handle_t *handles, uint32_t count);
  virtual void doReset(const zv_resource_handle_t *handles, uint32_t count);

  // Ends the running operation with the error (copied) or none; 0, or -1 when no
  // operation runs.
  int opComplete(const cu_error_t *error);

  bool isLocal();
  uint64_t getNodeId() const { return nodeId_; }
  const zv_resource_handle_t *getAggregate() const { return hasAggregate_ ? &aggregate_ : nullptr; }
  uint32_t getResourceType() const { return type_; }
  RMAgRccp *getAgRccp() const;

  uint32_t getOpState() const { return opState_.load(); }
  // Stores the state and reports OpState when it is monitored and changed.
  void setOpState(uint32_t state);
  void setProtectionMode(uint32_t mode) { protectionMode_.store(mode); }
  // A protected resource that is online.
  bool isCritical() const;
  bool isDeleted() const { return deleted_.load(); }

  // Ends the start or stop of monitoring an attribute that completed later than the
  // request: reports the attribute's value (or, with an error, nothing).
  void startMonitoringComplete(int32_t id, const cu_error_t *error = nullptr);
  void stopMonitoringComplete(int32_t id);

  std::unique_lock<std::recursive_mutex> lockRcp() { return std::unique_lock<std::recursive_mutex>(lock_); }

 private:
  using Operation = void (RMAgRcp::*)(const zv_resource_handle_t *, uint32_t);
  void runOperation(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count,
                    Operation operation);

  const uint64_t nodeId_;
  zv_resource_handle_t aggregate_{};
  const bool hasAggregate_;
  const uint32_t type_;
  std::atomic<uint32_t> opState_{WQT_OPSTATE_UNKNOWN};
  std::atomic<uint32_t> protectionMode_{0};
  std::atomic<bool> deleted_{false};
  dorv_base::AnnotatedMutex operationMutex_;  // guards operation_
  std::shared_ptr<RMSimpleResponse> operation_ GUARDED_BY(operationMutex_);
  std::recursive_mutex lock_;
};

}  // namespace dorv_rmf2v
