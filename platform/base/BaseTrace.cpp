/*
 * Creates the trace component on the first call, once even across threads, and returns it
 * thereafter.
 */
#include "platform/base/internal/BaseTrace.h"

#include "platform/base/CTraceManager.h"

namespace dorv_base {

CTraceComponent &baseTrace() {
  static const TraceCategory kCategories[] = {{0, "Errors"}, {1, "Info"}};
  static CTraceComponent *component = CTraceManager::newComponent("_CU", kCategories, 2);
  return *component;
}

}  // namespace dorv_base
