#pragma once
// What the test event console checks of the bytes of one connection, written from the wire
// format and the event rules alone: each message's header (magic "<START>>", type word,
// reserved words and kind 0, a total length above 0 and within the limit, a first-chunk field
// of min(total, 4)), and its payload (a leading 0x03 unless the sender uses a server
// encoding, valid UTF-8 after it, events of at least 5 bytes each ending with ";END", a
// newline and 0x01).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace event_console {

enum Violation {
  BAD_MAGIC,
  TYPE_WORD,
  RESERVED,
  KIND,
  ZERO_LENGTH,
  LENGTH_LIMIT,
  FIRST_CHUNK,
  UTF8_MARK,
  INVALID_UTF8,
  SHORT_EVENT,
  EVENT_ENDING,
  UNTERMINATED,
  INCOMPLETE,
  VIOLATION_KINDS
};

const char *violationName(Violation violation);

struct Stats {
  uint64_t connections = 0, messages = 0, events = 0, bytes = 0;
  std::array<uint64_t, VIOLATION_KINDS> violations{};
  uint64_t violationCount() const;
  // "name value" lines, or one JSON object.
  std::string summary(bool json) const;
};

struct CheckRules {
  uint32_t maxLength = 1u << 20;
  bool serverEncoding = false;  // no 0x03 mark and no UTF-8 check
};

// Reads one connection's byte stream message by message.
class StreamChecker {
 public:
  using EventSink = std::function<void(const std::string &event)>;
  using MessageSink = std::function<void()>;

  StreamChecker(const CheckRules &rules, Stats &stats, EventSink onEvent, MessageSink onMessage);
  // False once the stream cannot be read on (a bad magic or a length above the limit).
  bool feed(const char *bytes, size_t length);
  // The connection ended: a message cut short is a violation.
  void end();

 private:
  void examineHeader();
  void examinePayload();
  void count(Violation violation) { ++stats_.violations[violation]; }

  CheckRules rules_;
  Stats &stats_;
  EventSink onEvent_;
  MessageSink onMessage_;
  std::string header_, payload_;
  uint32_t total_ = 0;
  bool inPayload_ = false, broken_ = false;
};

bool validUtf8(const std::string &text, size_t from);

}  // namespace event_console
