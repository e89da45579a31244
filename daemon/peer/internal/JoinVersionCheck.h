#pragma once
// The version check of a joining node: from the active version stored in the registry and
// the one in the group's current state value, the active version this node adopts, or the
// system-log message with which it ends without restart.
#include <cstdint>
#include <string>

#include "daemon/peer/TOLVAMigration.h"

struct JoinVersionOutcome {
  uint32_t avn = 0;            // the active version to adopt (when exitMessage is 0)
  bool replicateNeeded = false;
  int exitMessage = 0;         // system-log message (SYSMSG_IVN_INCOMPATIBLE to SYSMSG_AVN_ABOVE_GAVN), then
                               // an end without restart
  std::string exitText;        // its insert: "IVN (%s), AVN (%s)" or "AVN (%s), GAVN (%s)"
};

// `registryAVN` 0 means none stored; `haveState` tells whether a current state value exists.
JoinVersionOutcome verifyJoinVersion(const TOLVAMigration &migration, uint32_t registryAVN, bool haveState,
                                     uint32_t stateAVN);
