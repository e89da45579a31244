#pragma once
// The synchronisation decision of a join: from the configuration versions of the group's
// current and proposed state values, this node's own, and whether the group or this node is
// in configuration, decide whether this node sends its configuration, receives another's,
// requests it, forces a synchronisation, and how it votes. The first matching case of the
// table applies.
#include <cstdint>

#include "daemon/peer/PeerFormats.h"

struct SyncInput {
  CVN_t C = 0;  // CVN of the current state value (0 when none)
  CVN_t P = 0;  // CVN of the proposed state value (0 when none)
  CVN_t O = 0;  // this node's committed CVN
  CVN_t H = 0;  // highest CVN seen in this join
  bool Cin = false, Pin = false;  // the current / proposed state says in configuration
  bool M = false;                 // this node is master
  bool I = false;                 // this node is in configuration
  bool J = false;                 // this node is joined
  bool firstPhase = false;
  int32_t nChg = 0, nMem = 0;     // changing and current member counts
};

// The protocol flags the decision reads and changes.
struct SyncFlags {
  bool rcvConfig = false;
  bool sendConfig = false;
  bool synchConfig = false;
  bool reqConfig = false;
};

struct SyncOutcome {
  int row = 0;             // the case of the table that applied
  bool approve = false;    // vote APPROVE (else CONTINUE)
  bool stateO = false;     // the vote carries this node's state value (its CVN)
  bool attach = false;     // the vote carries a message chosen from the flags
};

SyncOutcome testCVN(const SyncInput &in, SyncFlags &flags);

// The message a vote attaches after a decision: REQCONFIG_MSGID when requesting, replaced by
// SYNCHCONFIG_MSGID when a master forces a synchronisation, replaced by SENDCONFIG_MSGID
// when this node sends. NO_MSGID when none applies.
MSGID attachedMessageKind(const SyncFlags &flags, bool master);
