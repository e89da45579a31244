/*
 * Holds the built-in message texts, ties them to the catalogue and creates the trace component
 * that the resource code logs through. Callers name a message by number, and that number is also
 * the index into the text table, so the table, the enum in the header and the count in the
 * catalogue have to change together.
 */
#include "Ninvel/NinvelMessages.h"

#include "platform/base/CTraceManager.h"

namespace vek_ninvel {

// MSG_TIME is 8 and finds the 3187-008 text at index 8. Append new texts at the end, because
// inserting one shifts the numbers of those after it.
const char *const cu_mesgtbl_Ninvel_set[19] = {
    "Reserved: DO NOT USE!\n",
    "3187-001 Attribute \"%1$s\" cannot be specified when defining a new resource.\n",
    "3187-002 Attribute \"%1$s\" appears in request more than once.\n",
    "3187-003 Class name \"%1$s\" is not recognized by this resource manager.\n",
    "3187-004 Could not initialize control point for class \"%1$s\".\n",
    "3187-005 Attribute \"%1$s\" must be specified when defining a new resource.\n",
    "3187-006 The value of the attribute must be 0 or 1.\n",
    "3187-007 The value of the ResourceType attribute must be 0 or 1.\n",
    "3187-008 The time in the Start/Stop/Move attribute must be >= 0 and < 600 (10 min)\n",
    "3187-009 The value of ForceOpState must be a valid wqt opstate (0,1,2,3,4,5,6,8)\n",
    "3187-010 Resource does not support move protocol\n",
    "3187-011 Resource is not an aggregate resource\n",
    "3187-012 Resource not in move state NONE when prepare action received\n",
    "3187-013 Resource not in move state READY when complete action received\n",
    "3187-014 Complete/Cancel action or cleanup already in progress\n",
    "3187-015 Prepare action already in progress\n",
    "3187-016 Resource not in READY or FAILED state when cancel action received\n",
    "3187-017 Attribute \"%1$s\" cannot be specified when defining a new resource.\n",
    "3187-018 Wrong input specified for the action.\n",
};

// 18 is the highest message number, one less than the 19 entries because index 0 is reserved.
const vek_agent::PkgCatalogue kNinvelCatalogue = {"VEK.Ninvel.cat", cu_mesgtbl_Ninvel_set, 18,
                                                "Bad message id for message set Ninvel_set\n", "VEK.Ninveld",
                                                &ninvelTrace};

dorv_base::CTraceComponent *ninvelTrace() {
  static const dorv_base::TraceCategory categories[] = {{TRACE_ERRORS, "Errors"}, {TRACE_INFO, "Info"}};
  // A null result is kept like a good one and not retried, so callers test the pointer before
  // tracing.
  static dorv_base::CTraceComponent *component = dorv_base::CTraceManager::newComponent("_LUJ", categories, 2);
  return component;
}

}  // namespace vek_ninvel
