// The engine bridge's trace callback for the configuration tests: trace lines are kept.
#include "engine/config/tests/ConfigTestBridge.h"

#include "engine/model/ZelBridgeCallbacks.h"

std::vector<std::string> &config_test_bridge::traces() {
  static std::vector<std::string> lines;
  return lines;
}

void tolva_daemon_karve_trace(IString *, const char *text) { config_test_bridge::traces().emplace_back(text); }
