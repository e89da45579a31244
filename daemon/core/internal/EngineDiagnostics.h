#pragma once
// Where the daemon gets the engine's diagnostic reports (subsystem-controller request 777,
// the control class's qeldiag) and runs an administrator's data-vector work items (qelDVS):
// the engine bridge once it is set up. Until then the reports are the bridge's short text
// for a bridge that is not set up and work items fail; tests install a source of their own.
#include <cstdint>
#include <string>

#include "daemon/model/KarvCalls.h"

class ResBase;

class EngineDiagnostics {
 public:
  virtual ~EngineDiagnostics() = default;
  // The report for an engine resource name with an optional report suffix.
  virtual std::string forName(const std::string &name) = 0;
  // The report for a model object.
  virtual std::string forObject(ResBase *object) = 0;
  // Runs the bytes as one data-vector work item and gives back the engine's reply vector.
  virtual KARV_RC executeWorkitem(const unsigned char *bytes, uint32_t length, std::string &reply) {
    (void)bytes;
    (void)length;
    reply.clear();
    return RC_NOGO;
  }
};

// The report text while the engine bridge is not set up.
inline constexpr const char *DIAGNOSTICS_NOT_SET_UP = "MY_KARVE Pointer not set!\n";

// The installed source; the not-set-up one when none is installed.
EngineDiagnostics &engineDiagnostics();
// Installs a source (null restores the not-set-up one); it must outlive its use.
void setEngineDiagnostics(EngineDiagnostics *source);
