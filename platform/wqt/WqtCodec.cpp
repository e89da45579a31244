/*
 * Turns messages into bytes and back from one description of each layout. A field list is a
 * generic lambda that names a message's fields in byte order; run with the Encoder it writes them,
 * run with the Decoder it fills them. The public functions at the end pair each message with its
 * list, so both directions follow the same order. Elements such as attributes and handles have
 * lists of their own, which the message lists reuse.
 */
#include "platform/wqt/WqtCodec.h"

#include "platform/hubclient/ValueWire.h"
#include "platform/hubclient/WireFields.h"

namespace dorv_wqt {
namespace {

// Reordering, adding or removing a field in a list below changes the bytes in both directions at
// once. The decoder is given this number to tell a layout it knows from one it does not.
constexpr uint8_t kVersion = 1;
using Values = dorv_hub::ValueWire<WqtCodecError>;

// A decoded value not yet handed to a WqtValue: freed if decoding stops half-way.
struct OwnedValue {
  zv_data_type_t type = ZV_UNKNOWN;
  zv_value_t value{};
  OwnedValue() = default;
  // The destructor frees what the value points to, so a copy would free it a second time.
  OwnedValue(const OwnedValue &) = delete;
  OwnedValue &operator=(const OwnedValue &) = delete;
  ~OwnedValue() { cu_free_value_1(type, &value); }
};

class Encoder : public dorv_hub::FieldWriter<Encoder, WqtCodecError> {
 public:
  // A kind of one byte, at most `last`.
  template <class Kind>
  void kind(const Kind &v, Kind, const char *) {
    // The limit and the error text matter to decoding alone; the parameters exist so that one
    // field list can call either class.
    w.u8(static_cast<uint8_t>(v));
  }
  void value(const WqtValue &v) {
    // The type goes first because the decoder needs it to know how to read the value that follows.
    w.u32(v.type());
    Values::putValue(w, v.type(), v.value());
  }
  // Both type functions write the same four bytes; they differ in what the Decoder accepts.
  void dataType(const zv_data_type_t &type) { w.u32(type); }
  void valueType(const zv_data_type_t &type) { w.u32(type); }
};

class Decoder : public dorv_hub::FieldReader<Decoder, WqtCodecError> {
 public:
  explicit Decoder(std::string_view bytes) : FieldReader(bytes, true) {}

  template <class Kind>
  void kind(Kind &v, Kind last, const char *unknown) {
    // The byte is compared as a number before the cast, so no enum object gets a value beyond
    // `last`. The limit itself is accepted: with a last kind of 4, a byte of 4 passes and 5
    // throws.
    const uint8_t kind = r.u8();
    if (kind > static_cast<uint8_t>(last)) throw WqtCodecError(unknown);
    v = static_cast<Kind>(kind);
  }
  void value(WqtValue &v) {
    OwnedValue owned;
    // Set before the value is read: if reading throws, the destructor must know the type to free
    // the part already built.
    owned.type = values.type();
    values.value(owned.type, owned.value);
    v = WqtValue(owned.type, owned.value);
  }
  // Any data type, or unset.
  void dataType(zv_data_type_t &type) {
    const uint32_t t = r.u32();
    if (t >= ZV_DATA_TYPE_COUNT) throw WqtCodecError("unknown data type");
    type = static_cast<zv_data_type_t>(t);
  }
  // A data type a value may have (a schema's).
  void valueType(zv_data_type_t &type) { type = Values::checkedType(r.u32(), false); }
};

// The field lists, one per message and element, in the order of the bytes: each takes the
// Encoder and the message to write, or the Decoder and the message to fill (WireFields.h).

constexpr auto handleField = [](auto &io, auto &h) { io.handle(h); };
constexpr auto textField = [](auto &io, auto &s) { io.str(s); };

// Answer items and events call this directly, which puts number and message in line with their own
// fields.
constexpr auto errorFields = [](auto &io, auto &e) {
  io.u32(e.number);
  io.str(e.message);
};

constexpr auto attrFields = [](auto &io, auto &a) {
  io.str(a.name);
  io.i32(a.id);
  io.value(a.value);
};

constexpr auto requestFields = [](auto &io, auto &q) {
  // The last kind is the decoder's limit. A kind added after it in the enum is refused on decoding
  // until it is named here.
  io.kind(q.kind, WqtRequestKind::SetClassAttrs, "unknown request kind");
  io.u32(q.options);
  io.str(q.className);
  io.str(q.selectString);
  io.str(q.actionName);
  io.str(q.expression);
  io.str(q.rearmExpression);
  // All request kinds share this layout, with no branch on the kind, so fields a request does not
  // use still take their place in the bytes.
  io.list(q.handles, handleField);
  io.list(q.names, textField);
  io.list(q.attrs, attrFields);
  io.value(q.data);
  io.u32(q.registrationId);
};

constexpr auto answerItemFields = [](auto &io, auto &item) {
  errorFields(io, item.error);
  io.str(item.name);
  io.handle(item.handle);
  io.list(item.attrs, attrFields);
  io.list(item.handles, handleField);
  io.u32(item.number);
  io.u32(item.properties);
  // An item need not describe an attribute, so its type may be unset; schemas use the stricter
  // valueType.
  io.dataType(item.dataType);
  io.value(item.data);
};

constexpr auto answerFields = [](auto &io, auto &a) { io.list(a.items, answerItemFields); };

constexpr auto eventFields = [](auto &io, auto &ev) {
  io.u32(ev.registrationId);
  errorFields(io, ev.error);
  io.u32(ev.flags);
  io.handle(ev.handle);
  io.list(ev.attrs, attrFields);
  io.str(ev.nodeName);
};

constexpr auto reportFields = [](auto &io, auto &report) {
  // As with requests, this names the highest report kind the decoder accepts.
  io.kind(report.kind, WqtReportKind::SyncEnd, "unknown report kind");
  io.str(report.className);
  io.handle(report.handle);
  io.list(report.attrs, attrFields);
};

constexpr auto structureFieldFields = [](auto &io, auto &field) {
  io.str(field.first);
  io.valueType(field.second);
};

// The byte order is not the struct's: id precedes type, and the fields come last. Class attributes
// use this same list.
constexpr auto attrSchemaFields = [](auto &io, auto &a) {
  io.str(a.name);
  io.i32(a.id);
  io.valueType(a.type);
  io.flag(a.dynamic);
  io.list(a.fields, structureFieldFields);
};

constexpr auto actionSchemaFields = [](auto &io, auto &a) {
  io.str(a.name);
  io.i32(a.id);
};

constexpr auto schemaFields = [](auto &io, auto &schema) {
  io.str(schema.name);
  io.list(schema.attrs, attrSchemaFields);
  io.list(schema.actions, actionSchemaFields);
  io.list(schema.classAttrs, attrSchemaFields);
};

template <class Message, class Fields>
std::string encoding(const Message &message, Fields fields) {
  return dorv_hub::writeFields<Encoder>(kVersion, message, fields);
}

// The message type must be named by the caller, since it appears only as the result; the field
// list is deduced.
template <class Message, class Fields>
Message decoding(std::string_view bytes, Fields fields) {
  return dorv_hub::readFields<Message, Decoder>(bytes, kVersion, "unknown message version", fields);
}

}  // namespace

// Each pair below must pass the same list to both functions, or the bytes would be read in another
// order than they were written.
std::string encodeWqtRequest(const WqtRequest &request) { return encoding(request, requestFields); }
WqtRequest decodeWqtRequest(std::string_view bytes) { return decoding<WqtRequest>(bytes, requestFields); }
std::string encodeWqtAnswer(const WqtAnswer &answer) { return encoding(answer, answerFields); }
WqtAnswer decodeWqtAnswer(std::string_view bytes) { return decoding<WqtAnswer>(bytes, answerFields); }
std::string encodeWqtEvent(const WqtEvent &event) { return encoding(event, eventFields); }
WqtEvent decodeWqtEvent(std::string_view bytes) { return decoding<WqtEvent>(bytes, eventFields); }
std::string encodeWqtReport(const WqtReport &report) { return encoding(report, reportFields); }
WqtReport decodeWqtReport(std::string_view bytes) { return decoding<WqtReport>(bytes, reportFields); }
std::string encodeWqtSchema(const WqtClassSchema &schema) { return encoding(schema, schemaFields); }
WqtClassSchema decodeWqtSchema(std::string_view bytes) { return decoding<WqtClassSchema>(bytes, schemaFields); }

}  // namespace dorv_wqt
