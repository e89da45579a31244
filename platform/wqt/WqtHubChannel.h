#pragma once
// Message types of the hub's WQT channel (CHANNEL_WQT) between a session and dorvd. All
// are notifications (tag 0): a session's requests are answered in the order dorvd
// completes them, each under the session's own tag.
//
//   WQT_REQUEST  session -> hub  u64 tag, str request (WqtCodec)
//   WQT_ANSWER   hub -> session  u64 tag, str answer (WqtCodec)
//   WQT_EVENT    hub -> session  str event (WqtCodec)
//
// A session's connection is a client of one node (the local node, or the node it named):
// its requests start on that node.
#include <cstdint>

namespace dorv_wqt {

enum WqtHubType : uint32_t {
  WQT_REQUEST = 1,
  WQT_ANSWER = 2,
  WQT_EVENT = 3,
};

}  // namespace dorv_wqt
