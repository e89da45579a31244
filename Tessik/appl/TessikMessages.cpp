/*
 * Holds the built-in message texts, the catalogue description that ties them to errors, and the
 * trace component. Code that raises an error passes kTessikCatalogue with a message number, and
 * the number indexes the text table. The catalogue also carries the tessikTrace function, so
 * errors and traceInfo share one component. That component is made on the first call and kept for
 * the life of the process.
 */
#include "Tessik/appl/TessikMessages.h"

#include "platform/base/CTraceManager.h"

namespace vek_tessik {

// The index is the TessikMessage value and also the number printed after "3186-": MSG_BAD_USER is
// 10 and its text reads 3186-010. A new message therefore goes at the end, together with a new
// enum value and a higher TESSIK_MESSAGE_BOUND. The placeholders fix the types of the arguments a
// caller must pass: the texts for failed and timed-out commands take an int exit code, then two
// strings.
const char *const cu_mesgtbl_Tessik_set[TESSIK_MESSAGE_BOUND + 1] = {
    "Reserved: DO NOT USE!\n",
    "3186-001 Attribute \"%1$s\" cannot be specified when defining a new resource.\n",
    "3186-002 The value of the MonitorCommandPeriod attribute must be greater or equal to the value of the MonitorCommandTimeout attribute.\n",
    "3186-003 Class name \"%1$s\" is not recognized by this resource manager.\n",
    "3186-004 Could not initialize control point for class \"%1$s\".\n",
    "3186-005 The value of the MonitorCommandPeriod attribute must be greater than 0.\n",
    "3186-006 The start command did not complete successfully, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-007 The stop command did not complete successfully, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-008 The value of the ResourceType attribute must be 0 or 1.\n",
    "3186-009 The value of the RunCommandsSync attribute must be 0 or 1.\n",
    "3186-010 The user name specified is not valid or does not exist.\n",
    "3186-011 The command specified for attribute %1$s is NULL, not a absolute path, does not exist or has insufficient permissions to be run.\n",
    "3186-012 The specified netmask \"%1$s\" is not valid.\n",
    "3186-013 The specified IP address \"%1$s\" is not valid.\n",
    "3186-014 The network interface specified for use in bringing an IP address online does not exist or is not valid.\n",
    "3186-015 The maximum number of aliases are already active on network interface %1$s.\n",
    "3186-016 The reset command did not complete successfully, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-017 The start command timed out, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-018 The stop command timed out, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-019 The reset command timed out, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-020 The value specified for the attribute named ProtectionMode must be either 0 or 1.\n",
    "3186-021 The command used to monitor the resource did not complete successfully, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-022 The command used to monitor the resource timed out, exit code is %1$d.\n Stdout = %2$s \n Stderr = %3$s\n",
    "3186-023 The IP address specified is the base address for a network interface and therefore cannot be used.\n",
    "3186-024 The resource \"%1$s\" cannot be deleted because it is online.\n",
    "3186-025 The operation cannot be completed because one or more resources from the %1$s class is online.\n",
    "3186-026 Invalid parameter format passed to the configCoordinationAll action for resource class %1$s.\n",
    "3186-027 An online or offline operation is not valid when the resource is in the failed offline state.\n",
    "3186-028 Receiver of the SendYRNevent is not online, or not a constituent resource.\n",
};

// The bound is the highest valid message number, 28, not the number of entries, 29. The trace
// component is given as a function rather than a pointer, so that building this constant does not
// create it.
const vek_agent::PkgCatalogue kTessikCatalogue = {"VEK.Tessik.cat", cu_mesgtbl_Tessik_set, TESSIK_MESSAGE_BOUND,
                                                "Bad message id for message set Tessik_set\n", "VEK.Tessikd",
                                                &tessikTrace};

dorv_base::CTraceComponent *tessikTrace() {
  static const dorv_base::TraceCategory categories[] = {{TRACE_ERRORS, "Errors"}, {TRACE_INFO, "Info"}};
  // Initialised once even when several threads come here first. A null result is kept as well:
  // creation is not tried again, and callers have to check for null each time.
  static dorv_base::CTraceComponent *component = dorv_base::CTraceManager::newComponent("_PXH", categories, 2);
  return component;
}

void traceInfo(const char *text) {
  // Without a trace component the line is dropped.
  if (dorv_base::CTraceComponent *trace = tessikTrace()) trace->recordString(TRACE_INFO, 1, 0, text);
}

}  // namespace vek_tessik
