#pragma once
// The quorum type of the peer domain (how the quorum counts follow from the node count)
// and its operational quorum state, with their texts.
#include <cstdint>
#include <string>

enum quorum_type_t : uint32_t { NORMAL_MODE = 0, QUICK_STARTUP_MODE = 1, QUARN_MODE = 2, VELPO_MODE = 3 };
enum quorum_state_t : uint32_t { HAS_QUORUM = 0, PENDING_QUORUM = 1, NO_QUORUM = 2 };

// The names of the enumerators; unknown values give "UNKNOWN [%d]".
std::string getQuorumTypeStr(uint32_t type);
std::string getQuorumState(uint32_t state);
