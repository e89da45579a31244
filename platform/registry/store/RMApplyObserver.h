#pragma once
// What a resource manager learns of the rows a versioned update changes on this node: each
// change is reported when the update is applied, and again when it is committed or
// aborted. The framework creates a resource control point for a row added (createRCP) at
// the apply, removes it again at an abort, deletes the control point of a row deleted, and
// tells the class of a class row changed.
//
// Values are the update's own for the length of the call (copy what is kept); for a row
// changed they are the changed attributes, for a row added all its attributes. A whole
// configuration reports each row it adds, changes or deletes against this node's rows.
// Calls come on the thread that applies, commits or aborts, one at a time.
#include <cstdint>

#include "platform/base/Values.h"
#include "platform/registry/store/RMClassDef.h"

namespace dorv_rmf2v {

enum class RMUpdatePhase { Applied, Committed, Aborted };

class RMApplyObserver {
 public:
  virtual ~RMApplyObserver() = default;
  virtual void resourceAdded(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                             const zv_resource_handle_t &handle, const rm_attribute_value_t *values, uint32_t count) = 0;
  virtual void resourceChanged(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                               const zv_resource_handle_t &handle, const rm_attribute_value_t *values,
                               uint32_t count) = 0;
  virtual void resourceDeleted(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                               const zv_resource_handle_t &handle) = 0;
  virtual void classChanged(RMUpdatePhase phase, uint32_t classNumber, const dorv_rmf::RMClassDef &classDef,
                            const rm_attribute_value_t *values, uint32_t count) = 0;
};

}  // namespace dorv_rmf2v
