#include "platform/hubclient/FrameReader.h"

#include "platform/hubclient/Wire.h"

namespace dorv_hub {

std::optional<Frame> FrameReader::next() {
  if (failed()) return std::nullopt;
  std::string_view rest = std::string_view(buffer_).substr(consumed_);
  // The length and the version are checked as soon as they arrived, so a frame that
  // announces less than its header fails at once instead of waiting for bytes.
  if (rest.size() >= 4) {
    const uint32_t length = WireReader(rest.substr(0, 4)).u32();
    if (length < FRAME_HEADER_SIZE - 4 || length - (FRAME_HEADER_SIZE - 4) > MAX_FRAME_BODY) {
      error_ = "frame length " + std::to_string(length) + " out of range";
      return std::nullopt;
    }
  }
  if (rest.size() >= 6) {
    const uint16_t version = WireReader(rest.substr(4, 2)).u16();
    if (version != FRAME_VERSION) {
      error_ = "frame version " + std::to_string(version) + " is not " + std::to_string(FRAME_VERSION);
      return std::nullopt;
    }
  }
  if (rest.size() < FRAME_HEADER_SIZE) {
    if (consumed_ > 0) {
      buffer_.erase(0, consumed_);
      consumed_ = 0;
    }
    return std::nullopt;
  }
  WireReader header(rest.substr(0, FRAME_HEADER_SIZE));
  uint32_t length = header.u32();
  header.u16();
  if (rest.size() < 4 + static_cast<size_t>(length)) return std::nullopt;
  Frame frame;
  frame.channel = header.u16();
  frame.type = header.u32();
  frame.tag = header.u32();
  frame.body.assign(rest.substr(FRAME_HEADER_SIZE, length - (FRAME_HEADER_SIZE - 4)));
  consumed_ += 4 + length;
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  }
  return frame;
}

}  // namespace dorv_hub
