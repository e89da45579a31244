#pragma once
// Cuts a byte stream into frames. Bytes are fed as they arrive; complete frames are taken
// out one by one. A header with a foreign version or a length outside the allowed range
// puts the reader in the failed state before the body is buffered, so the owner closes
// the connection; the buffer never holds more than one frame plus the last chunk fed.
#include <optional>
#include <string>
#include <string_view>

#include "platform/hubclient/Frame.h"

namespace dorv_hub {

class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete frame, or nothing when more bytes are needed or the stream failed.
  std::optional<Frame> next();
  bool failed() const { return !error_.empty(); }
  // Why the stream failed ("" while it has not).
  const std::string &error() const { return error_; }
  // Bytes held that do not yet form a frame.
  size_t pending() const { return buffer_.size() - consumed_; }

 private:
  std::string buffer_;
  size_t consumed_ = 0;
  std::string error_;
};

}  // namespace dorv_hub
