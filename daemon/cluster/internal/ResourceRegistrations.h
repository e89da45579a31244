#pragma once
// The registrations of one resource's events by its handle, as the registration of a
// managed resource and that of a handle list add them to their batch: operational state,
// configuration change, move state when the class has one, and quorum state when it has
// one (otherwise the resource is stored as having none). The first three raise the
// verification count, which their first calls count down.
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "platform/base/ResourceHandle.h"

class ClassInfo;
class Resource;
class VerificationCount;

struct ResourceRegistrations {
  // None: the kind is not registered.
  RegistrationBatch::Registration *op = nullptr, *config = nullptr, *move = nullptr, *quorum = nullptr;
};

// Where the move state comes: a managed resource registers it after the configuration
// change, a handle list's member before it.
enum class MoveStateOrder { AFTER_CONFIG, BEFORE_CONFIG };

// `info` may be null (a member of a class the daemon has no information of): then only
// the operational state and configuration change are registered, without attribute names.
ResourceRegistrations addResourceRegistrations(RegistrationBatch &batch, Resource &resource,
                                               const zv_resource_handle_t &handle, ClassInfo *info,
                                               VerificationCount &verification, MoveStateOrder order);
