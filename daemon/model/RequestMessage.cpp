/*
 * Turns a RequestMessage into the flat body sent between peers and back. The writer appends fields
 * in a fixed order without padding, and the reader takes them in that same order through a
 * bounds-checked cursor, so a change to one side needs the same change in the other. Range and
 * text checks come after parsing, and the caller's message is assigned only once they have passed.
 */
#include "daemon/model/RequestMessage.h"

#include <strings.h>

#include <cstring>

namespace {
void putU32(std::vector<char> &body, uint32_t value) {
  const char *bytes = reinterpret_cast<const char *>(&value);
  body.insert(body.end(), bytes, bytes + 4);
}

// The length counts the closing zero: "ab" is written as 3, 'a', 'b', 0, and an empty text as 1
// and a single zero.
void putText(std::vector<char> &body, const std::string &text) {
  putU32(body, static_cast<uint32_t>(text.size() + 1));
  body.insert(body.end(), text.begin(), text.end());
  body.push_back('\0');
}

// A cursor over a body it does not own. `at_` never passes `length_`, so `length_ - at_` cannot
// wrap below zero.
class Reader {
 public:
  Reader(const char *body, size_t length) : body_(body), length_(length) {}
  bool bytes(void *to, size_t size) {
    if (size > length_ - at_) return false;
    std::memcpy(to, body_ + at_, size);
    at_ += size;
    return true;
  }
  bool u32(uint32_t &value) { return bytes(&value, 4); }
  // A text of the length that precedes it, its zero included; a length of 0 is no text.
  bool text(std::string &value) {
    uint32_t size = 0;
    if (!u32(size) || size > length_ - at_) return false;
    if (size == 0) {
      value.clear();
      return true;
    }
    if (body_[at_ + size - 1] != '\0') return false;
    value.assign(body_ + at_);  // up to the first zero
    at_ += size;
    return true;
  }
  bool ids(std::vector<uint64_t> &values) {
    uint32_t count = 0;
    // Dividing the remaining bytes avoids overflow in count * 8 and bounds the resize: with 20
    // bytes left, a count of 3 is refused.
    if (!u32(count) || count > (length_ - at_) / 8) return false;
    values.resize(count);
    return count == 0 || bytes(values.data(), size_t{count} * 8);
  }

 private:
  const char *body_;
  size_t length_;
  size_t at_ = 0;
};

bool actionInRange(uint32_t action) { return action <= REQUEST_UNLOCK || action == REQUEST_REMOVE_MOVE; }
}  // namespace

std::vector<char> writeRequestBody(const RequestMessage &message, bool userFields, size_t spare) {
  std::vector<char> body;
  const char *handle = reinterpret_cast<const char *>(&message.handle);
  body.insert(body.end(), handle, handle + sizeof message.handle);
  putU32(body, message.priority);
  // REQUEST_REMOVE_MOVE already has every bit set, so the scheduled mark cannot show on it.
  putU32(body, message.scheduled ? message.action | REQUEST_SCHEDULED : message.action);
  const char *token = reinterpret_cast<const char *>(&message.token);
  body.insert(body.end(), token, token + sizeof message.token);
  putText(body, message.source);
  putU32(body, static_cast<uint32_t>(message.nodeIds.size()));
  const char *ids = reinterpret_cast<const char *>(message.nodeIds.data());
  body.insert(body.end(), ids, ids + message.nodeIds.size() * 8);
  if (userFields) {
    putText(body, message.userID);
    putText(body, message.comments);
  }
  body.insert(body.end(), spare, '\0');
  return body;
}

// Bytes after the last field are not examined. Reading user fields from a body that has only 10
// zero spare bytes there yields two empty texts, each from a zero length.
bool readRequestBody(const char *body, size_t length, bool userFields, RequestMessage &out) {
  static_assert(sizeof(zv_resource_handle_t) == 20, "a body starts with a 20-byte handle");
  if (body == nullptr) return false;
  Reader reader(body, length);
  RequestMessage m;
  uint32_t action = 0;
  if (!reader.bytes(&m.handle, sizeof m.handle) || !reader.u32(m.priority) || !reader.u32(action) ||
      !reader.bytes(&m.token, sizeof m.token) || !reader.text(m.source) || !reader.ids(m.nodeIds))
    return false;
  if (userFields && (!reader.text(m.userID) || !reader.text(m.comments))) return false;
  // Remove-move is tested first because it contains the mark's bit; stripped, it would become
  // 0x7fffffff and be refused. 0x80000001 becomes a scheduled stop.
  if (action != REQUEST_REMOVE_MOVE && (action & REQUEST_SCHEDULED) != 0) {
    m.scheduled = true;
    action &= ~REQUEST_SCHEDULED;
  }
  if (m.priority > REQUEST_MAX_PRIORITY || !actionInRange(action)) return false;
  // The comparison is exact, so "operator" is refused here although normalisedSource accepts it,
  // and so is an empty source.
  if (m.source != normalisedSource(m.source.c_str())) return false;  // one of the stored forms
  if (!listableText(m.userID) || !listableText(m.comments)) return false;
  m.action = action;
  out = std::move(m);
  return true;
}

// Returns a string literal, never null, which the caller must not free.
const char *normalisedSource(const char *input) {
  for (const char *known : {"Operator", "ExtSched", "Automation"})
    if (input != nullptr && strcasecmp(input, known) == 0) return known;
  return "UNKNOWN";
}

// A single colon passes: "a:b" is accepted, "a::b" is not.
bool listableText(const std::string &text) {
  return text.find("::") == std::string::npos && text.find_first_of("\r\n") == std::string::npos;
}
