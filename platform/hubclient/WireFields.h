#pragma once
// Messages as field lists over the hub's wire. A codec lists a message's fields once, in the
// order of their bytes, as a function of an IO and the message; the writer reads the message
// and the reader fills it, so both directions follow the one list. A codec derives its writer
// and reader from FieldWriter and FieldReader (naming itself as `Derived`) for the fields of
// its own types. The reader checks every count against the bytes of the frame (ValueWire) and
// refuses trailing bytes; `Error` is the codec's exception type.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/ValueWire.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

template <class Derived, class Error>
class FieldWriter {
 public:
  WireWriter w;

  void u32(const uint32_t &v) { w.u32(v); }
  void i32(const int32_t &v) { w.i32(v); }
  void str(const std::string &v) { w.str(v); }
  void flag(const bool &v) { w.u8(v ? 1 : 0); }
  void handle(const zv_resource_handle_t &h) { ValueWire<Error>::putHandle(w, h); }
  // A count, then each item by `fields`.
  template <class T, class Fields>
  void list(const std::vector<T> &items, Fields fields) {
    w.u32(static_cast<uint32_t>(items.size()));
    for (const T &item : items) fields(static_cast<Derived &>(*this), item);
  }
};

template <class Derived, class Error>
class FieldReader {
 public:
  using CodecError = Error;
  // `unsetAllowed`: values may be of no data type yet (ZV_UNKNOWN).
  FieldReader(std::string_view bytes, bool unsetAllowed) : r(bytes), values(r, bytes.size(), unsetAllowed) {}

  WireReader r;
  typename ValueWire<Error>::Reader values;

  void u32(uint32_t &v) { v = r.u32(); }
  void i32(int32_t &v) { v = r.i32(); }
  void str(std::string &v) { v = r.str(); }
  void flag(bool &v) { v = r.u8() != 0; }
  void handle(zv_resource_handle_t &h) { h = ValueWire<Error>::getHandle(r); }
  template <class T, class Fields>
  void list(std::vector<T> &items, Fields fields) {
    for (uint32_t n = values.count(); n > 0; --n) {
      T item{};
      fields(static_cast<Derived &>(*this), item);
      items.push_back(std::move(item));
    }
  }
};

// The bytes of `message`: the version byte, then its fields.
template <class Writer, class Message, class Fields>
std::string writeFields(uint8_t version, const Message &message, Fields fields) {
  Writer writer;
  writer.w.u8(version);
  fields(writer, message);
  return writer.w.take();
}

// The message of `bytes`, whose first byte must be `version` (else the reader's CodecError
// with `unknownVersion`).
template <class Message, class Reader, class Fields>
Message readFields(std::string_view bytes, uint8_t version, const char *unknownVersion, Fields fields) {
  using Error = typename Reader::CodecError;
  try {
    Reader reader(bytes);
    if (reader.r.u8() != version) throw Error(unknownVersion);
    Message message{};
    fields(reader, message);
    reader.r.expectEnd();
    return message;
  } catch (const HubError &e) {
    throw Error(e.what());
  }
}

}  // namespace dorv_hub
