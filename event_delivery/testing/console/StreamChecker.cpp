/*
 * Cuts a byte stream into messages and events and counts broken rules while reading on, save for
 * the two faults after which the next message cannot be found. feed() fills header_ up to 36
 * bytes, examineHeader() then sets total_ and switches to the payload, and examinePayload() splits
 * it into events and switches back. The counts go into a Stats object of the caller, which must
 * outlive the checker. end() belongs after the last feed(), so that a message cut short is
 * counted.
 */
#include "event_delivery/testing/console/StreamChecker.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace event_console {

namespace {

constexpr size_t HEADER = 36;
constexpr char MAGIC[] = "<START>>";
constexpr char ENDING[] = ";END\n\x01";
// Both sizes include the closing 0x01, so an event of 4 bytes counts as short and as badly ended.
constexpr size_t ENDING_SIZE = 6, MIN_EVENT = 5;
// Indexed by Violation, so the order must follow the enum.
const char *const NAMES[VIOLATION_KINDS] = {"bad_magic",   "type_word",    "reserved",     "kind",
                                            "zero_length", "length_limit", "first_chunk",  "utf8_mark",
                                            "invalid_utf8", "short_event", "event_ending", "unterminated",
                                            "incomplete"};

// Big-endian; the bytes are read as unsigned so that one above 0x7f is not sign-extended. 00 00 01
// 2c gives 300.
uint32_t word(const std::string &header, size_t at) {
  const auto *b = reinterpret_cast<const unsigned char *>(header.data() + at);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

}  // namespace

const char *violationName(Violation violation) { return NAMES[violation]; }

uint64_t Stats::violationCount() const {
  uint64_t total = 0;
  for (uint64_t n : violations) total += n;
  return total;
}

std::string Stats::summary(bool json) const {
  const std::pair<const char *, uint64_t> counts[] = {
      {"connections", connections}, {"messages", messages}, {"events", events}, {"bytes", bytes}};
  std::string out = json ? "{" : "";
  for (const auto &[name, value] : counts)
    out += json ? "\"" + std::string(name) + "\":" + std::to_string(value) + ","
                : std::string(name) + " " + std::to_string(value) + "\n";
  // The comma left by the last count is needed in JSON, as the violations object follows it.
  out += json ? "\"violations\":{" : "violations " + std::to_string(violationCount()) + "\n";
  for (int kind = 0; kind < VIOLATION_KINDS; ++kind)
    out += json ? std::string(kind ? "," : "") + "\"" + NAMES[kind] + "\":" + std::to_string(violations[kind])
                : std::string("violation.") + NAMES[kind] + " " + std::to_string(violations[kind]) + "\n";
  return json ? out + "}}\n" : out;
}

bool validUtf8(const std::string &text, size_t from) {
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  const size_t n = text.size();
  for (size_t i = from; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    // lowest is the smallest code point that needs this length: c0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    uint32_t point, lowest;
    if ((c & 0xe0) == 0xc0) {
      extra = 1, point = c & 0x1f, lowest = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2, point = c & 0x0f, lowest = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3, point = c & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      point = point << 6 | (s[i + k] & 0x3f);
    }
    if (point < lowest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

StreamChecker::StreamChecker(const CheckRules &rules, Stats &stats, EventSink onEvent, MessageSink onMessage)
    : rules_(rules), stats_(stats), onEvent_(std::move(onEvent)), onMessage_(std::move(onMessage)) {}

bool StreamChecker::feed(const char *bytes, size_t length) {
  while (length && !broken_) {
    if (!inPayload_) {
      const size_t take = std::min(length, HEADER - header_.size());
      header_.append(bytes, take);
      bytes += take;
      length -= take;
      if (header_.size() == HEADER) examineHeader();
      continue;
    }
    // total_ is above payload_.size() here, so each round takes at least one byte.
    const size_t take = std::min<size_t>(length, total_ - payload_.size());
    payload_.append(bytes, take);
    bytes += take;
    length -= take;
    if (payload_.size() == total_) examinePayload();
  }
  return !broken_;
}

void StreamChecker::end() {
  // header_ is cleared once examined, so inPayload_ has to tell of a message whose payload is
  // still due.
  if (!broken_ && (!header_.empty() || inPayload_)) count(INCOMPLETE);
}

void StreamChecker::examineHeader() {
  if (header_.compare(0, 8, MAGIC) != 0) {
    count(BAD_MAGIC);
    broken_ = true;
    return;
  }
  total_ = word(header_, 28);
  // Checked before the payload is gathered, so maxLength also bounds how much is buffered.
  if (total_ > rules_.maxLength) {
    count(LENGTH_LIMIT);
    broken_ = true;
    return;
  }
  if (word(header_, 8) != 0) count(TYPE_WORD);
  if (word(header_, 12) || word(header_, 16) || word(header_, 24)) count(RESERVED);
  if (word(header_, 20) != 0) count(KIND);
  if (word(header_, 32) != std::min<uint32_t>(total_, 4)) count(FIRST_CHUNK);
  header_.clear();
  payload_.clear();
  // No payload byte will come to finish this message, so it is completed here.
  if (total_ == 0) {
    count(ZERO_LENGTH);
    ++stats_.messages;
    if (onMessage_) onMessage_();
    return;
  }
  inPayload_ = true;
}

void StreamChecker::examinePayload() {
  ++stats_.messages;
  stats_.bytes += payload_.size();
  inPayload_ = false;
  size_t start = 0;
  if (!rules_.serverEncoding) {
    if (payload_[0] == '\x03') {
      start = 1;
    } else {
      count(UTF8_MARK);
    }
    if (!validUtf8(payload_, start)) count(INVALID_UTF8);
  }
  // The payload 03, a;END newline 01, b gives one event of 7 bytes from offset 1; the b at offset
  // 8 counts as unterminated and not as an event.
  for (size_t end; start < payload_.size(); start = end + 1) {
    end = payload_.find('\x01', start);
    if (end == std::string::npos) {
      count(UNTERMINATED);
      break;
    }
    std::string event = payload_.substr(start, end - start + 1);
    ++stats_.events;
    if (event.size() < MIN_EVENT) count(SHORT_EVENT);
    // The size test comes first because size() - ENDING_SIZE would wrap around for a shorter
    // event.
    if (event.size() < ENDING_SIZE || event.compare(event.size() - ENDING_SIZE, ENDING_SIZE, ENDING) != 0)
      count(EVENT_ENDING);
    if (onEvent_) onEvent_(event);
  }
  payload_.clear();
  if (onMessage_) onMessage_();
}

}  // namespace event_console
