/*
 * Separators are searched for with memchr in feed, and complete closes each record found. A record
 * that lies whole in one chunk goes to the callback as a view of the caller's bytes; one cut by a
 * chunk end is gathered in pending_ first, so the view holds only during the call. Once a record
 * passes the limit, discarding_ stands in for its bytes until the separator, where it is counted.
 */
#include "event/plugins/mok/RecordSplitter.h"

#include <cstring>

bool RecordSplitter::complete(std::string_view tail, const std::function<bool(std::string_view)> &record) {
  const bool dropped = discarding_ || pending_.size() + tail.size() > limit_;
  discarding_ = false;
  if (dropped) {
    ++overlong_;
    pending_.clear();
    return true;
  }
  std::string_view text = tail;
  if (!pending_.empty()) {
    pending_.append(tail);
    text = pending_;
  }
  bool goOn = true;
  if (text.find('\0') != std::string_view::npos)
    ++withNul_;
  else if (!text.empty())
    goOn = record(text);
  pending_.clear();
  return goOn;
}

bool RecordSplitter::feed(const char *bytes, size_t length, const std::function<bool(std::string_view)> &record) {
  while (length > 0) {
    const char *end = static_cast<const char *>(std::memchr(bytes, SEPARATOR, length));
    if (end == nullptr) {
      // With a limit of 8, 6 pending bytes and 3 new ones make 9: the bytes are let go at once, so
      // pending_ never outgrows the limit.
      if (!discarding_ && pending_.size() + length > limit_) {
        discarding_ = true;
        pending_.clear();
      }
      if (!discarding_) pending_.append(bytes, length);
      return true;
    }
    const size_t size = static_cast<size_t>(end - bytes);
    if (!complete(std::string_view(bytes, size), record)) return false;
    bytes = end + 1;
    length -= size + 1;
  }
  return true;
}

bool RecordSplitter::finish() {
  const bool partial = discarding_ || !pending_.empty();
  discarding_ = false;
  pending_.clear();
  return partial;
}
