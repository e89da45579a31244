#pragma once
// Splits a byte stream into records, each ended by the byte 0x01. A record longer than the
// limit is dropped whole, and so is one holding a NUL byte (it cannot travel as a text);
// both are counted, and splitting goes on after their separator. Empty records are no
// events and are skipped.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class RecordSplitter {
 public:
  static constexpr char SEPARATOR = '\x01';
  // The cache's largest event.
  static constexpr size_t DEFAULT_LIMIT = 16384;

  explicit RecordSplitter(size_t limit = DEFAULT_LIMIT) : limit_(limit) {}

  // Takes the next bytes and hands each complete record (without its separator) to `record`,
  // which answers false to stop: the rest of the bytes is then not looked at. False when
  // `record` stopped.
  bool feed(const char *bytes, size_t length, const std::function<bool(std::string_view)> &record);
  // The end of the stream: true when it ended inside a record, which is dropped.
  bool finish();

  size_t overlong() const { return overlong_; }
  size_t withNul() const { return withNul_; }

 private:
  // The end of one record whose last bytes are `tail`; false when `record` stopped.
  bool complete(std::string_view tail, const std::function<bool(std::string_view)> &record);

  const size_t limit_;
  std::string pending_;
  bool discarding_ = false;
  size_t overlong_ = 0;
  size_t withNul_ = 0;
};
