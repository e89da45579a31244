/*
 * Keeps the process-wide source of engine reports in an atomic pointer. While none is installed, a
 * fallback object answers, so callers need no null check.
 */
#include "daemon/core/internal/EngineDiagnostics.h"

#include <atomic>

namespace {

class NotSetUp : public EngineDiagnostics {
 public:
  std::string forName(const std::string &) override { return DIAGNOSTICS_NOT_SET_UP; }
  std::string forObject(ResBase *) override { return DIAGNOSTICS_NOT_SET_UP; }
};

NotSetUp notSetUp;
std::atomic<EngineDiagnostics *> installed{nullptr};

}  // namespace

EngineDiagnostics &engineDiagnostics() {
  EngineDiagnostics *source = installed.load();
  return source ? *source : notSetUp;
}

// The source is not owned; its owner must uninstall it before destroying it.
void setEngineDiagnostics(EngineDiagnostics *source) { installed.store(source); }
