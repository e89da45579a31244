/*
 * Turns return codes into their symbolic names through a table indexed by the code.
 */
#include "platform/gs/GsTypes.h"

namespace dorv_gscl_V1 {

const char *ha_gs_rc_name(int32_t rc) {
  // Position is value: index 12 holds HA_GS_COLLIDE, so the order must follow ha_gs_rc_t.
  static const char *const names[] = {
      "HA_GS_OK",
      "HA_GS_NOT_OK",
      "HA_GS_EXISTS",
      "HA_GS_NO_INIT",
      "HA_GS_NAME_TOO_LONG",
      "HA_GS_NO_MEMORY",
      "HA_GS_NOT_SUPPORTED",
      "HA_GS_BAD_MEMBER_TOKEN",
      "HA_GS_BAD_PARAMETER",
      "HA_GS_UNKNOWN_GROUP",
      "HA_GS_BAD_GROUP_ATTRIBUTES",
      "HA_GS_DUPLICATE_INSTANCE_NUMBER",
      "HA_GS_COLLIDE",
      "HA_GS_SOCK_CREATE_FAILED",
      "HA_GS_SOCK_INIT_FAILED",
      "HA_GS_CONNECT_FAILED",
      "HA_GS_VOTE_NOT_EXPECTED",
      "HA_GS_INVALID_SOURCE_GROUP",
      "HA_GS_UNKNOWN_PROVIDER",
      "HA_GS_INVALID_DEACTIVATE_PHASE",
      "HA_GS_PROVIDER_APPEARS_TWICE",
      "HA_GS_NOT_A_MEMBER",
  };
  // The table covers 0 to 21; -1 or 22 gets the fallback instead of an out-of-range read.
  if (rc < 0 || rc >= static_cast<int32_t>(sizeof names / sizeof names[0])) return "HA_GS_UNKNOWN_RC";
  return names[rc];
}

}  // namespace dorv_gscl_V1
