#pragma once
// Frames of the hub protocol: every message between dorvd and its clients is one frame.
//
// Wire layout, all integers little-endian:
//   u32 length   bytes that follow this field (header rest + body), 12 .. 12 + MAX_FRAME_BODY
//   u16 version  FRAME_VERSION; any other value is a malformed frame
//   u16 channel  service the frame belongs to (HubProtocol.h)
//   u32 type     message type within the channel
//   u32 tag      correlates a request with its reply pieces and reply; 0 for notifications
//   body         `length - 12` bytes, encoded with WireWriter
#include <cstddef>
#include <cstdint>
#include <string>

namespace dorv_hub {

inline constexpr uint16_t FRAME_VERSION = 1;
inline constexpr size_t FRAME_HEADER_SIZE = 16;
// Largest body a frame may carry; a peer announcing more is cut off before any allocation.
inline constexpr size_t MAX_FRAME_BODY = 256 * 1024;

struct Frame {
  uint16_t channel = 0;
  uint32_t type = 0;
  uint32_t tag = 0;
  std::string body;
};

// The frame's bytes as sent on the wire. The body must not exceed MAX_FRAME_BODY.
std::string encodeFrame(const Frame &frame);

}  // namespace dorv_hub
