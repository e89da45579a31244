#pragma once
// Applies the rows of versioned updates to the control points of a resource manager: a
// row added creates its resource control point when the update is applied (and destroys
// it again if the update is aborted), a row deleted destroys its control point at the
// commit, and every phase is passed to the class and resource slots that follow it
// (newResourceApplied, chgResourceCommitted, delResourceAborted, chgClassApplied, ...).
#include "platform/registry/store/RMApplyObserver.h"

namespace dorv_rmf2v {

class RMRmcp;
class RMRccp;

class RMRowApplier : public RMApplyObserver {
 public:
  explicit RMRowApplier(RMRmcp &rmcp) : rmcp_(rmcp) {}

  void resourceAdded(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                     const zv_resource_handle_t &handle, const rm_attribute_value_t *values, uint32_t count) override;
  void resourceChanged(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                       const zv_resource_handle_t &handle, const rm_attribute_value_t *values,
                       uint32_t count) override;
  void resourceDeleted(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                       const zv_resource_handle_t &handle) override;
  void classChanged(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                    const rm_attribute_value_t *values, uint32_t count) override;

 private:
  RMRccp *classOf(const dorv_rmf::RMClassDef &classDef);

  RMRmcp &rmcp_;
};

}  // namespace dorv_rmf2v
