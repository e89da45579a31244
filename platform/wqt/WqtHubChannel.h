#pragma once
// Message types of the hub's WQT channel (CHANNEL_WQT) between a session and dorvd. All
// are notifications (tag 0): a session's requests are answered in the order dorvd
// completes them, each under the session's own tag.
//
//   WQT_REQUEST  session -> hub  u64 tag, str request (WqtCodec)
//   WQT_ANSWER   hub -> session  u64 tag, str answer (WqtCodec)
//   WQT_ANSWER_PART hub -> session  u64 tag, str bytes: the first bytes of an encoded
//                                answer too large for one frame, in order; the
//                                WQT_ANSWER of the tag carries the rest
//   WQT_EVENT    hub -> session  str event (WqtCodec)
//   WQT_SCHEMA   manager -> hub  schema (WqtCodec): the attributes of a class it serves,
//                                with their ids and types
//   WQT_REPORT   manager -> hub  report (WqtCodec): a resource defined, changed or
//                                undefined on the manager's node
//   WQT_HOOK     client -> hub   str class, u8 WqtHookMode, u32 value: a test hook for
//                                scenario tests; the class's requests from now on are
//                                never answered (the time-out answers them), answered
//                                `value` ms late, or answered with error number `value`
// Only programs dorvd started send schemas and reports, for classes they announced.
//
// A session's connection is a client of one node (the local node, or the node it named):
// its requests start on that node.
#include <cstddef>
#include <cstdint>

namespace dorv_wqt {

enum WqtHubType : uint32_t {
  WQT_REQUEST = 1,
  WQT_ANSWER = 2,
  WQT_EVENT = 3,
  WQT_SCHEMA = 4,
  WQT_REPORT = 5,
  WQT_HOOK = 6,
  WQT_ANSWER_PART = 7,
};

// Bytes of an encoded answer in one WQT_ANSWER or WQT_ANSWER_PART.
inline constexpr size_t WQT_ANSWER_CHUNK = 192 * 1024;

enum WqtHookMode : uint8_t {
  WQT_HOOK_NONE = 0,   // requests are routed as usual
  WQT_HOOK_NEVER = 1,  // requests reach no manager and are never answered
  WQT_HOOK_LATE = 2,   // answers are held `value` ms before they are sent
  WQT_HOOK_ERROR = 3,  // requests are answered at once with error number `value`
};

}  // namespace dorv_wqt
