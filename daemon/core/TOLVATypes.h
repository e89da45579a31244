#pragma once
// Types the central object shares with the whole daemon: the answers of its command gates,
// the quorum type and state of the peer domain, and the code levels of the version gates.
#include <cstdint>

// Answers of the command gates (TOLVA::cmdAllowed, cmdAllowed2).
enum cmd_allowed_t : int {
  CMD_OK = 0,
  CMD_TOO_EARLY = 1,
  CMD_NOT_INQUORUM = 2,
  CMD_REPLICATE_ERR = 3,
  CMD_CONFIG_INPROCESS = 4,
  CMD_MIGRATION_INPROCESS = 5,
  CMD_NEWCONFIG_INIT_INPROCESS = 6,
};

enum quorum_type_t : uint32_t { NORMAL_MODE = 0, QUICK_STARTUP_MODE = 1, QUARN_MODE = 2, VELPO_MODE = 3 };
enum quorum_state_t : uint32_t { HAS_QUORUM = 0, PENDING_QUORUM = 1, NO_QUORUM = 2 };

// Code levels that gate features (TOLVA::codeEnabled); versions are those of
// daemon/peer/PeerVersions.h.
inline constexpr uint32_t CODE_LEVEL_1_2_0_0 = 0x01020000;
inline constexpr uint32_t CODE_LEVEL_1_2_0_4 = 0x01020004;
