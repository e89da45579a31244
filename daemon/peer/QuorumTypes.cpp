/*
 * Maps quorum numbers to texts by table index, so the order of each table must match the
 * enumerator values in the header.
 */
#include "daemon/peer/QuorumTypes.h"

#include <cstdio>

namespace {

std::string unknownText(uint32_t value) {
  char text[50];
  // The cast shows large values as negative: 0xFFFFFFFF gives "UNKNOWN [-1]".
  std::snprintf(text, sizeof text, "UNKNOWN [%d]", static_cast<int>(value));
  return text;
}

}  // namespace

std::string getQuorumTypeStr(uint32_t type) {
  static const char *const names[] = {"NORMAL_MODE", "QUICK_STARTUP_MODE", "QUARN_MODE", "VELPO_MODE"};
  return type < 4 ? names[type] : unknownText(type);
}

std::string getQuorumState(uint32_t state) {
  static const char *const names[] = {"HAS_QUORUM", "PENDING_QUORUM", "NO_QUORUM"};
  return state < 3 ? names[state] : unknownText(state);
}
