#pragma once
// Types the central object shares with the whole daemon: the answers of its command gates
// and the code levels of the version gates (the quorum type and state of the peer domain
// are the peer protocol's, daemon/peer/QuorumTypes.h).
#include <cstdint>

#include "daemon/peer/QuorumTypes.h"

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

// Code levels that gate features (TOLVA::codeEnabled); versions are those of
// daemon/peer/PeerVersions.h.
inline constexpr uint32_t CODE_LEVEL_1_2_0_0 = 0x01020000;
inline constexpr uint32_t CODE_LEVEL_1_2_0_4 = 0x01020004;
