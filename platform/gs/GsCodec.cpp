// Little-endian byte form. One field list per record serves both directions: the writer
// reads the fields, the reader fills them and refuses anything malformed.
#include "platform/gs/GsCodec.h"

#include <string>

namespace dorv_gs {

namespace {

constexpr uint32_t MAX_TEXT = 4096;  // paths, group names and flags

// Shares its method names and parameters with Reader, so one field list compiles against either.
class Writer {
 public:
  void u32(const uint32_t &v) {
    // Low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(const int32_t &v) { u32(static_cast<uint32_t>(v)); }
  void boolean(const bool &v) { out_.push_back(v ? 1 : 0); }
  template <class E>
  void enumeration(const E &v) {
    // Takes four bytes in two's complement, so -1 becomes ff ff ff ff.
    i32(static_cast<int32_t>(v));
  }
  void kind(const RequestKind &v) { out_.push_back(static_cast<uint8_t>(v)); }
  // The unnamed limit only matches Reader's signature. Callers keep within it themselves, since
  // decoding refuses longer text.
  void text(const std::string &v, uint32_t) {
    u32(static_cast<uint32_t>(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
  }
  void bytes(const std::vector<char> &v, uint32_t) {
    u32(static_cast<uint32_t>(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
  }
  void ids(const std::vector<uint32_t> &v) {
    u32(static_cast<uint32_t>(v.size()));
    for (uint32_t id : v) u32(id);
  }
  void leaves(const std::vector<ha_gs_leave_entry_t> &v) {
    u32(static_cast<uint32_t>(v.size()));
    for (const ha_gs_leave_entry_t &e : v) {
      u32(e.gs_leave_code);
      u32(e.gs_leave_reason);
    }
  }
  // Moves the buffer out, so it is the last call on a writer.
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Failure is sticky: once ok_ is false, no later read consumes a byte. Field lists therefore run
// to their end without checks, and complete() gives the verdict once.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}

  void u32(uint32_t &v) {
    if (!need(4)) return;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += 4;
  }
  // With E deduced as int32_t the final cast changes nothing, so this is a plain signed read.
  void i32(int32_t &v) { enumeration(v); }
  void boolean(bool &v) {
    if (!need(1)) return;
    // Only 0 and 1 are accepted, which leaves each truth value a single byte form.
    if (in_[pos_] > 1) ok_ = false;
    v = in_[pos_++] == 1;
  }
  template <class E>
  void enumeration(E &v) {
    uint32_t raw = 0;
    u32(raw);
    // The enumerations have a fixed 32-bit underlying type, so a number without an enumerator is
    // still representable and passes on as it is.
    v = static_cast<E>(static_cast<int32_t>(raw));
  }
  void kind(RequestKind &v) {
    if (!need(1)) return;
    v = static_cast<RequestKind>(in_[pos_++]);
  }
  void text(std::string &v, uint32_t max) {
    uint32_t size = length(max, 1);
    // length() gives 0 both for a refused count and for an empty text; ok_ tells them apart.
    if (!ok_) return;
    v.assign(reinterpret_cast<const char *>(in_.data() + pos_), size);
    pos_ += size;
  }
  void bytes(std::vector<char> &v, uint32_t max) {
    uint32_t size = length(max, 1);
    if (!ok_) return;
    v.assign(in_.data() + pos_, in_.data() + pos_ + size);
    pos_ += size;
  }
  void ids(std::vector<uint32_t> &v) {
    // Each id takes 4 bytes, so a count of 3 needs 12 bytes left. The check comes before the loop,
    // so a false count adds no elements.
    uint32_t count = length(MAX_LISTED_PROVIDERS, 4);
    v.clear();
    for (uint32_t i = 0; ok_ && i < count; ++i) {
      uint32_t id = 0;
      u32(id);
      v.push_back(id);
    }
  }
  void leaves(std::vector<ha_gs_leave_entry_t> &v) {
    // The unit is 8 because an entry is two 32-bit numbers, code then reason.
    uint32_t count = length(MAX_LISTED_PROVIDERS, 8);
    v.clear();
    for (uint32_t i = 0; ok_ && i < count; ++i) {
      ha_gs_leave_entry_t e;
      u32(e.gs_leave_code);
      u32(e.gs_leave_reason);
      v.push_back(e);
    }
  }
  // Every byte read, nothing malformed.
  bool complete() const { return ok_ && pos_ == in_.size(); }

 private:
  bool need(size_t n) {
    // Comparing with the bytes left, rather than adding n to pos_, cannot wrap, because pos_ never
    // passes the end.
    if (ok_ && in_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  // A count of items of unit bytes each, bounded by max and by the bytes left.
  uint32_t length(uint32_t max, uint32_t unit) {
    uint32_t count = 0;
    u32(count);
    // With 10 bytes left, a count of 3 and a unit of 4 asks for 12 and is refused even if max
    // allows it. The product is taken in 64 bits so it cannot wrap.
    if (ok_ && (count > max || static_cast<uint64_t>(count) * unit > in_.size() - pos_)) ok_ = false;
    return ok_ ? count : 0;
  }

  std::span<const uint8_t> in_;
  // Moves only after need() or length() has confirmed the bytes, so it stays at or below
  // in_.size().
  size_t pos_ = 0;
  bool ok_ = true;
};

// The order of these calls is the byte layout, so both ends must use the same list; moving or
// adding a field changes the format. R is const Request when writing and Request when reading.
// Every field is carried whatever the kind, so unused ones travel as their defaults.
template <class IO, class R>
void requestFields(IO &io, R &r) {
  io.kind(r.kind);
  io.u32(r.handle);
  io.u32(r.options);
  io.text(r.deactivate_path, MAX_TEXT);
  io.enumeration(r.responsiveness.gs_responsiveness_type);
  io.u32(r.responsiveness.gs_responsiveness_interval);
  io.u32(r.responsiveness.gs_responsiveness_response_time_limit);
  io.u32(r.responsiveness.gs_counter);
  io.u32(r.instance);
  io.u32(r.attributes.gs_sizeof_group_attributes);
  io.u32(r.attributes.gs_client_version);
  io.enumeration(r.attributes.gs_batch_control);
  io.enumeration(r.attributes.gs_num_phases);
  io.enumeration(r.attributes.gs_group_default_vote);
  io.enumeration(r.attributes.gs_merge_control);
  io.u32(r.attributes.gs_time_limit);
  io.text(r.attributes.gs_group_name, MAX_TEXT);
  io.text(r.attributes.gs_source_group_name, MAX_TEXT);
  io.u32(r.subscription_control);
  io.u32(r.leave_code);
  io.enumeration(r.phases);
  io.u32(r.time_limit);
  io.ids(r.expel.gs_expel_list);
  io.enumeration(r.expel.gs_num_phases);
  io.u32(r.expel.gs_time_limit);
  io.u32(r.expel.gs_deactivate_phase);
  io.text(r.expel.gs_deactivate_flag, MAX_TEXT);
  // The flag travels apart from the bytes, so a message of length 0 stays distinct from no
  // message.
  io.boolean(r.has_message);
  io.bytes(r.message, HA_GS_MAX_PROVIDER_MESSAGE);
  io.boolean(r.has_state);
  io.bytes(r.state, HA_GS_MAX_STATE_VALUE);
  io.enumeration(r.vote);
  io.enumeration(r.default_vote);
  io.u32(r.ping_sequence);
}

// Both fields have a fixed width, so an encoded reply is 8 bytes and any other size is refused.
template <class IO, class R>
void replyFields(IO &io, R &r) {
  io.i32(r.rc);
  io.u32(r.value);
}

// As with requests, the call order is the layout. The lists carry separate counts, and the reader
// does not compare their lengths with one another.
template <class IO, class N>
void notificationFields(IO &io, N &n) {
  io.enumeration(n.gs_notification_type);
  io.u32(n.gs_handle);
  io.enumeration(n.gs_request_type);
  io.u32(n.gs_whats_changed);
  io.u32(n.gs_summary_code);
  io.u32(n.gs_subscription_type);
  io.u32(n.gs_phase_number);
  io.enumeration(n.gs_num_phases);
  io.u32(n.gs_time_limit);
  io.u32(n.gs_proposer);
  io.ids(n.gs_current_membership);
  io.ids(n.gs_changing_members);
  io.leaves(n.gs_leave_list);
  io.ids(n.gs_listed);
  io.bytes(n.gs_current_state, HA_GS_MAX_STATE_VALUE);
  io.bytes(n.gs_proposed_state, HA_GS_MAX_STATE_VALUE);
  io.bytes(n.gs_message, HA_GS_MAX_PROVIDER_MESSAGE);
  io.i32(n.gs_delayed_rc);
  io.u32(n.gs_ping_sequence);
}

template <class T, class Fields>
std::vector<uint8_t> write(const T &value, Fields fields) {
  Writer w;
  fields(w, value);
  return w.take();
}

// Decodes into a local value and moves it out only on success, so out keeps its old content when
// false is returned. Bytes left over after the last field also count as failure, because
// complete() requires the end of the input.
template <class T, class Fields>
bool read(std::span<const uint8_t> bytes, T &out, Fields fields) {
  Reader r(bytes);
  T value;
  fields(r, value);
  if (!r.complete()) return false;
  out = std::move(value);
  return true;
}

}  // namespace

std::vector<uint8_t> encode(const Request &request) {
  // The lambda fixes the types: a bare template name such as requestFields could not be deduced as
  // the Fields argument.
  return write(request, [](Writer &w, const Request &r) { requestFields(w, r); });
}
std::vector<uint8_t> encode(const Reply &reply) {
  return write(reply, [](Writer &w, const Reply &r) { replyFields(w, r); });
}
std::vector<uint8_t> encode(const ha_gs_notification_t &notification) {
  return write(notification, [](Writer &w, const ha_gs_notification_t &n) { notificationFields(w, n); });
}

bool decode(std::span<const uint8_t> bytes, Request &out) {
  return read(bytes, out, [](Reader &r, Request &v) { requestFields(r, v); });
}
bool decode(std::span<const uint8_t> bytes, Reply &out) {
  return read(bytes, out, [](Reader &r, Reply &v) { replyFields(r, v); });
}
bool decode(std::span<const uint8_t> bytes, ha_gs_notification_t &out) {
  return read(bytes, out, [](Reader &r, ha_gs_notification_t &v) { notificationFields(r, v); });
}

}  // namespace dorv_gs
