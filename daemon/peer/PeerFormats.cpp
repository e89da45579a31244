/*
 * Turns message kinds into trace names and reads group state values of varying length.
 */
#include "daemon/peer/PeerFormats.h"

#include <algorithm>
#include <cstring>

const char *msg_name(uint32_t id) {
  // The index is the MSGID value, so the order must follow the enum.
  static const char *const names[] = {"NO_MSGID",      "SYNCHCONFIG_MSGID",   "SENDCONFIG_MSGID", "SENDDELTAS_MSGID",
                                      "REQCONFIG_MSGID", "UPDERROR_MSGID",    "REPLACECONFIG_MSGID",
                                      "SENDREQ_MSGID", "MIGRATE_MSGID",       "SENDIVN_MSGID",    "INVALID_MSGID"};
  return id < std::size(names) ? names[id] : "UNKNOWN_MESSAGE";
}

int32_t readState(const char *buffer, int32_t length, State &out) {
  // Clearing before the early return means a caller sees zeros, not old contents, when there is no
  // state.
  std::memset(&out, 0, sizeof out);
  if (!buffer || length <= 0) return 0;
  const int32_t taken = std::min<int32_t>(length, sizeof(State));
  std::memcpy(&out, buffer, static_cast<size_t>(taken));
  return taken;
}
