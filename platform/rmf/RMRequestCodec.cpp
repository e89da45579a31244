/*
 * Turns requests and answers into bytes and back. One field list per message drives both
 * directions: writeFields runs it with the Encoder and readFields with the Decoder, so both sides
 * agree on the order. That order is the format, so moving, adding or removing a field changes the
 * bytes. Input that cannot be decoded ends in RMCodecError.
 */
#include "platform/rmf/RMRequestCodec.h"

#include "platform/hubclient/ValueWire.h"
#include "platform/hubclient/WireFields.h"

namespace dorv_rmf2v {
namespace {

// Shared by requests and answers, so raising it changes the version of both.
constexpr uint8_t kVersion = 1;

using Values = dorv_hub::ValueWire<RMCodecError>;

class Encoder : public dorv_hub::FieldWriter<Encoder, RMCodecError> {
 public:
  // A kind of four bytes within [first, last].
  template <class Kind>
  void kind(const Kind &v, Kind, Kind, const char *) {
    // The bounds and the message matter only when reading; they are accepted here so that the same
    // field list works for both directions.
    w.u32(static_cast<uint32_t>(v));
  }
  void attrs(const RMAttrList &list) {
    w.u32(list.count());
    for (uint32_t i = 0; i < list.count(); ++i) {
      const rm_attribute_value_t &v = list[i];
      w.i32(v.attribute_id).u32(v.data_type);
      Values::putValue(w, v.data_type, v.value, 0);
    }
  }
  // Structured data, or none.
  void sd(const RMSdPtr &sd) {
    // A presence byte comes first, so absent data takes one byte and reads back as null.
    w.u8(sd != nullptr);
    if (sd) Values::putSd(w, *sd, 0);
  }
  // An error's id and message, or none.
  void error(const RMErrorPtr &error) {
    w.u8(error != nullptr);
    if (error) w.i32(cu_get_error_id_1(error.get())).str(cu_get_errmsg_1(error.get()));
  }
};

class Decoder : public dorv_hub::FieldReader<Decoder, RMCodecError> {
 public:
  explicit Decoder(std::string_view bytes) : FieldReader(bytes, false) {}

  template <class Kind>
  void kind(Kind &v, Kind first, Kind last, const char *unknown) {
    const uint32_t kind = r.u32();
    // Checked before the cast, so an unlisted number never becomes an enum value. Request kinds
    // run from 1 to 22: 0 and 23 both throw.
    if (kind < static_cast<uint32_t>(first) || kind > static_cast<uint32_t>(last)) throw RMCodecError(unknown);
    v = static_cast<Kind>(kind);
  }
  void attrs(RMAttrList &list) {
    for (uint32_t n = values.count(); n > 0; --n) {
      rm_attribute_value_t v{};
      v.attribute_id = r.i32();
      v.data_type = values.type();
      // Until adopt takes it, v belongs to no list, so a value left half read by a throw has to be
      // freed here.
      try {
        values.value(v.data_type, v.value);
      } catch (...) {
        cu_free_value_1(v.data_type, &v.value);
        throw;
      }
      list.adopt(v);
    }
  }
  void sd(RMSdPtr &sd) {
    if (r.u8()) sd = RMSdPtr(values.sd(0));
  }
  // The error carries the id and message only; its catalogue is the framework's.
  void error(RMErrorPtr &error) {
    if (!r.u8()) return;
    const int32_t id = r.i32();
    const std::string message = r.str();
    cu_error_t *made = nullptr;
    // The received message is passed as an argument and not as the format, so percent signs in it
    // stay plain text.
    cu_pkg_error_1(&made, id, nullptr, "dorv.rm.cat", 1, 0, "%1$s", message.c_str());
    error = RMErrorPtr(made);
  }
};

// The field lists, in the order of the bytes: each takes the Encoder and the message to
// write, or the Decoder and the message to fill (WireFields.h).

constexpr auto handleField = [](auto &io, auto &h) { io.handle(h); };
constexpr auto idField = [](auto &io, auto &id) { io.i32(id); };

// The client's nodeId and program and the check flag are not in the list, so they do not travel.
// hasSelect is sent beside select to keep an empty select string distinct from none.
constexpr auto requestFields = [](auto &io, auto &q) {
  io.kind(q.kind, RMRequestKind::DefineResource, static_cast<RMRequestKind>(RM_REQUEST_KIND_LAST),
          "unknown request kind");
  io.str(q.className);
  io.list(q.handles, handleField);
  io.attrs(q.values);
  io.list(q.ids, idField);
  io.flag(q.hasSelect);
  io.str(q.select);
  io.i32(q.actionId);
  io.sd(q.input);
  io.u32(q.options);
  io.u32(q.client.uid);
  io.u32(q.client.gid);
  io.u32(q.hops);
};

constexpr auto answerFields = [](auto &io, auto &a) {
  io.kind(a.kind, RMAnswerKind::Handle, RMAnswerKind::Simple, "unknown answer kind");
  io.handle(a.handle);
  io.i32(a.attributeId);
  io.attrs(a.values);
  io.sd(a.output);
  io.error(a.error);
};

}  // namespace

std::string RMEncodeRequest(const RMRequest &request) {
  return dorv_hub::writeFields<Encoder>(kVersion, request, requestFields);
}

RMRequest RMDecodeRequest(std::string_view bytes) {
  return dorv_hub::readFields<RMRequest, Decoder>(bytes, kVersion, "unknown request version", requestFields);
}

std::string RMEncodeAnswer(const RMAnswer &answer) {
  return dorv_hub::writeFields<Encoder>(kVersion, answer, answerFields);
}

RMAnswer RMDecodeAnswer(std::string_view bytes) {
  return dorv_hub::readFields<RMAnswer, Decoder>(bytes, kVersion, "unknown answer version", answerFields);
}

}  // namespace dorv_rmf2v
