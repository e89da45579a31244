#pragma once
// Byte layouts of the peer protocol of the group "VEK.Ombrel": the 44-byte header of every
// message segment, the message kinds, the 60-byte group state value and the fixed payloads.
// Integers are in the sender's native byte order; the endianness fields carry 1 and are
// only traced. Reserved bytes and padding are zero.
#include <cstddef>
#include <cstdint>
#include <string>

#include "daemon/peer/PeerVersions.h"

// Largest group-services message: one segment, header included.
inline constexpr int32_t gMaxGSMsgSize = 2048;
// Largest whole message a receiver accepts; a first segment announcing more is refused.
inline constexpr uint32_t gMaxPeerMsgSize = 64u << 20;

enum MSGID : uint32_t {
  NO_MSGID = 0,
  SYNCHCONFIG_MSGID = 1,
  SENDCONFIG_MSGID = 2,
  SENDDELTAS_MSGID = 3,
  REQCONFIG_MSGID = 4,
  UPDERROR_MSGID = 5,
  REPLACECONFIG_MSGID = 6,
  SENDREQ_MSGID = 7,
  MIGRATE_MSGID = 8,
  SENDIVN_MSGID = 9,
  INVALID_MSGID = 10,
};

struct MsgHdr_t {
  uint32_t LenHdr;
  uint32_t Version;
  uint32_t MsgID;
  uint32_t SegNumber;
  uint32_t senderID;
  uint32_t remaining;
  uint8_t flag;
  uint8_t padding[3];
  uint32_t activeVersion;
  uint32_t endianness;
  uint8_t reserve[8];
};
static_assert(sizeof(MsgHdr_t) == 44 && offsetof(MsgHdr_t, activeVersion) == 28);

// Data bytes one segment carries at most.
inline constexpr int32_t gMaxSegData = gMaxGSMsgSize - static_cast<int32_t>(sizeof(MsgHdr_t));

#pragma pack(push, 4)
struct State {
  uint32_t len;
  uint32_t TOLVA_VN;
  uint64_t CVN;
  uint8_t InConfig;
  uint8_t padding[3];
  uint32_t endianness;
  uint32_t state_VN;
  uint32_t activeTOLVA_VN;
  uint32_t replaceConfigMode;
  uint32_t reserve[6];
};
#pragma pack(pop)
static_assert(sizeof(State) == 60 && offsetof(State, CVN) == 8 && offsetof(State, reserve) == 36);

using CVN_t = uint64_t;

// Bit 0 of the first reserve word: the state value with which a node approves a complete
// request message.
inline constexpr uint32_t STATE_REQUEST_APPROVED = 1;

// SENDIVN_MSGID data: the sender's node number and installed version.
struct SendIVNData {
  uint32_t nodeNum;
  uint32_t installedVN;
};
static_assert(sizeof(SendIVNData) == 8);

// MIGRATE_MSGID data: 1, the proposed active version, zeros.
struct MigrateData {
  uint32_t one;
  uint32_t proposedAVN;
  uint8_t zero[28];
};
static_assert(sizeof(MigrateData) == 36);

// Always 1: the byte order mark the sender writes.
inline uint32_t getLocalEndian() { return 1; }

// Names for traces; unknown values give "UNKNOWN_MESSAGE".
const char *msg_name(uint32_t id);

// A state value read from a group-services buffer: at most 60 bytes are taken, a shorter
// buffer leaves the rest zero. Returns the bytes read.
int32_t readState(const char *buffer, int32_t length, State &out);
