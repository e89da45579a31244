#pragma once
// Channels and message types of the hub protocol spoken between dorvd and every process
// of a simulated cluster. Frame layout: Frame.h; body encoding: Wire.h.
//
// Every connection starts with SESSION_HELLO. A request is a frame with a non-zero tag; the
// hub answers it with zero or more REPLY_PIECE frames and then one REPLY or ERROR frame
// carrying the same tag. Frames with tag 0 are notifications and get no answer.
#include <cstdint>

namespace dorv_hub {

// Most connections one process may hold to dorvd at once; more are refused (ERROR_BUSY).
inline constexpr unsigned MAX_CONNECTIONS_PER_PROCESS = 128;

enum Channel : uint16_t {
  CHANNEL_SESSION = 0,
  CHANNEL_CONTROL = 1,         // operator verbs (dorvctl) and the event log
  CHANNEL_SUBSYSTEM = 2,       // subsystem controller <-> a daemon's request loop
  CHANNEL_GROUP_SERVICES = 3,  // group services
  CHANNEL_WQT = 4,             // reserved for WQT routing
  CHANNEL_RMF = 5,             // reserved for the resource-manager framework
  CHANNEL_COUNT = 6,
};

// Answer types, valid on every channel.
enum ReplyType : uint32_t {
  TYPE_REPLY = 0xFFFFFF01,        // body: depends on the request
  TYPE_ERROR = 0xFFFFFF02,        // body: u32 ErrorCode, str message
  TYPE_REPLY_PIECE = 0xFFFFFF03,  // body: str piece; pieces arrive in order before the reply
};

enum ErrorCode : uint32_t {
  ERROR_BAD_REQUEST = 1,
  ERROR_REFUSED = 2,         // credentials, token or role do not allow it
  ERROR_UNKNOWN_NODE = 3,
  ERROR_UNKNOWN_DAEMON = 4,
  ERROR_NOT_READY = 5,       // the daemon runs no request loop
  ERROR_DAEMON_ENDED = 6,    // the daemon ended before it answered
  ERROR_TIMEOUT = 7,
  ERROR_BAD_STATE = 8,       // e.g. starting a node that is up
  ERROR_UNSUPPORTED = 9,     // unknown channel or type
  ERROR_BUSY = 10,           // too many requests of this connection are outstanding
  ERROR_SYSTEM = 11,         // a system request failed; the message names the step and the error
};

enum SessionType : uint32_t {
  // body: u16 Role, str node, str program, str token (empty for ROLE_CLIENT)
  // reply: str node, u16 node number, u64 node id, str cluster name ("IW" outside any
  //        peer domain), str program, str platform version
  SESSION_HELLO = 1,
};

enum Role : uint16_t {
  ROLE_PROGRAM = 1,  // a process dorvd started; node, program and token must match it
  ROLE_CLIENT = 2,   // a client of a node it names (dorvctl, tools, tests)
};

enum ControlType : uint32_t {
  CONTROL_SHUTDOWN = 1,       // stop every node and end dorvd
  CONTROL_LIST_NODES = 2,     // reply: u32 n, n x (str name, u16 number, u64 id, u8 up,
                              //   u8 in domain, u16 side, u8 QuorumState, u32 delay ms, u8 drop)
  CONTROL_LIST_DAEMONS = 3,   // reply: u32 n, n x (str node, str daemon, i32 pid, str state,
                              //   u32 restarts, str last exit, str reason)
  CONTROL_NODE_STOP = 4,      // body: str node
  CONTROL_NODE_KILL = 5,      // body: str node
  CONTROL_NODE_START = 6,     // body: str node
  CONTROL_PARTITION = 7,      // body: u32 sides, per side u32 n + n x str node
  CONTROL_HEAL = 8,
  CONTROL_DAEMON_REQUEST = 9, // body: str node, str daemon, u8 DaemonRequestKind, u16 code,
                              //   u16 arg1, u16 arg2, str text; answer pieces then reply
  CONTROL_TRAFFIC = 10,       // body: str node, u32 delay ms, u8 drop
  CONTROL_WATCH_LOG = 11,     // reply: empty; then CONTROL_LOG_LINE notifications
  CONTROL_LOG_LINE = 12,      // notification body: str line
  CONTROL_ABORT_DAEMON = 13,  // body: str node, str daemon; ends it abnormally (deactivate)
  CONTROL_CLUSTER_INFO = 14,  // reply: str cluster name, str platform version, str home, i32 pid
  CONTROL_NOTE = 15,          // notification body: str text (<= MAX_NOTE); logged with its sender
  CONTROL_NETWORKS = 16,      // reply: u32 n, n x (str network, str block, str bridge),
                              //   str segment namespace path, u64 its inode, u32 m, m x (str node,
                              //   str namespace path ("" while down), u64 its inode, u32 k,
                              //   k x (str interface, u8 present, u8 up, str address/prefix, str mac))
  CONTROL_LINK = 17,          // body: str node, str interface, u8 LinkFault
};

// Link faults on the node's side of a node network.
enum LinkFault : uint8_t {
  LINK_UP = 1,
  LINK_DOWN = 2,
  LINK_REMOVE = 3,   // the link goes, with every alias on it
  LINK_RESTORE = 4,  // the link is made anew with its base address
};

enum DaemonRequestKind : uint8_t {
  REQUEST_STOP_NORMAL = 1,
  REQUEST_STOP_FORCE = 2,
  REQUEST_STATUS = 3,
  REQUEST_OTHER = 4,
};

enum SubsystemType : uint32_t {
  // hub -> daemon notifications
  SUBSYSTEM_STOP_NORMAL = 1,
  SUBSYSTEM_STOP_FORCE = 2,
  SUBSYSTEM_STATUS = 3,  // body: u32 request id
  SUBSYSTEM_OTHER = 4,   // body: u32 request id, u16 code, u16 arg1, u16 arg2, str text
  // daemon -> hub
  SUBSYSTEM_READY = 10,  // request: the daemon's request loop runs
  SUBSYSTEM_PIECE = 11,  // notification body: u32 request id, str piece (<= MAX_INFORM_PIECE)
  SUBSYSTEM_DONE = 12,   // notification body: u32 request id
};

// Group services: the bytes of platform/gs/GsCodec.h inside frames.
enum GroupServicesType : uint32_t {
  GS_REQUEST = 1,       // request body: encoded dorv_gs::Request; reply body: encoded dorv_gs::Reply
  GS_NOTIFICATION = 2,  // notification body: encoded ha_gs_notification_t
};

// Message types of CHANNEL_RMF; the layouts are described in platform/rmf/RMHubChannel.h.
enum RmfType : uint32_t {
  RMF_REQUEST = 1,
  RMF_ANSWER = 2,
  RMF_COMPLETE = 3,
  RMF_FORWARD = 4,
  RMF_ANNOUNCE = 5,
};

// Longest text of a CONTROL_NOTE.
inline constexpr uint32_t MAX_NOTE = 4096;

// Largest piece of a daemon's answer text.
inline constexpr uint32_t MAX_INFORM_PIECE = 2048;

enum QuorumState : uint8_t {
  HAS_QUORUM = 0,
  PENDING_QUORUM = 1,
  NO_QUORUM = 2,
};

// Cluster name seen by the programs of a node outside any peer domain.
inline constexpr const char *NO_DOMAIN_CLUSTER_NAME = "IW";

}  // namespace dorv_hub
