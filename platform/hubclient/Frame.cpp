/*
 * Turns a frame into wire bytes, header first.
 */
#include "platform/hubclient/Frame.h"

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

std::string encodeFrame(const Frame &frame) {
  if (frame.body.size() > MAX_FRAME_BODY) throw HubError("frame body too large");
  WireWriter w;
  // The length leaves out its own 4 bytes: a 10-byte body gives 16 - 4 + 10 = 22.
  w.u32(static_cast<uint32_t>(FRAME_HEADER_SIZE - 4 + frame.body.size()));
  w.u16(FRAME_VERSION);
  w.u16(frame.channel);
  w.u32(frame.type);
  w.u32(frame.tag);
  std::string out = w.take();
  out += frame.body;
  return out;
}

}  // namespace dorv_hub
