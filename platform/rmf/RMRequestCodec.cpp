#include "platform/rmf/RMRequestCodec.h"


#include "platform/hubclient/HubError.h"
#include "platform/hubclient/ValueWire.h"
#include "platform/hubclient/Wire.h"

namespace dorv_rmf2v {
namespace {

using dorv_hub::WireReader;
using dorv_hub::WireWriter;

constexpr uint8_t kVersion = 1;

using Values = dorv_hub::ValueWire<RMCodecError>;
constexpr auto putHandle = &Values::putHandle;
constexpr auto getHandle = &Values::getHandle;

void putSd(WireWriter &w, const zv_structured_data_t &sd, int depth) { Values::putSd(w, sd, depth); }

void putValue(WireWriter &w, zv_data_type_t type, const zv_value_t &v, int depth) {
  Values::putValue(w, type, v, depth);
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : r_(bytes), values_(r_, bytes.size(), false) {}
  WireReader &r() { return r_; }

  uint32_t count() { return values_.count(); }
  zv_data_type_t type() { return values_.type(); }
  RMSdPtr sd(int depth) { return RMSdPtr(values_.sd(depth)); }

  void attrs(RMAttrList &list) {
    uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) {
      rm_attribute_value_t v{};
      v.attribute_id = r_.i32();
      v.data_type = type();
      try {
        values_.value(v.data_type, v.value);
      } catch (...) {
        cu_free_value_1(v.data_type, &v.value);
        throw;
      }
      list.adopt(v);
    }
  }

 private:
  WireReader r_;
  Values::Reader values_;
};

void putError(WireWriter &w, const cu_error_t *error) {
  w.u8(error != nullptr);
  if (error) w.i32(cu_get_error_id_1(error)).str(cu_get_errmsg_1(error));
}

RMErrorPtr getError(WireReader &r) {
  if (!r.u8()) return nullptr;
  int32_t id = r.i32();
  std::string message = r.str();
  cu_error_t *error = nullptr;
  cu_pkg_error_1(&error, id, nullptr, "dorv.rm.cat", 1, 0, "%1$s", message.c_str());
  return RMErrorPtr(error);
}

template <class Fn>
auto decoding(Fn fn) {
  try {
    return fn();
  } catch (const dorv_hub::HubError &e) {
    throw RMCodecError(e.what());
  }
}

}  // namespace

std::string RMEncodeRequest(const RMRequest &request) {
  WireWriter w;
  w.u8(kVersion).u32(static_cast<uint32_t>(request.kind)).str(request.className);
  w.u32(static_cast<uint32_t>(request.handles.size()));
  for (const zv_resource_handle_t &h : request.handles) putHandle(w, h);
  w.u32(request.values.count());
  for (uint32_t i = 0; i < request.values.count(); ++i) {
    const rm_attribute_value_t &v = request.values[i];
    w.i32(v.attribute_id).u32(v.data_type);
    putValue(w, v.data_type, v.value, 0);
  }
  w.u32(static_cast<uint32_t>(request.ids.size()));
  for (int32_t id : request.ids) w.i32(id);
  w.u8(request.hasSelect).str(request.select).i32(request.actionId);
  w.u8(request.input != nullptr);
  if (request.input) putSd(w, *request.input, 0);
  w.u32(request.options).u32(request.client.uid).u32(request.client.gid).u32(request.hops);
  return w.take();
}

RMRequest RMDecodeRequest(std::string_view bytes) {
  return decoding([&] {
    Decoder d(bytes);
    WireReader &r = d.r();
    if (r.u8() != kVersion) throw RMCodecError("unknown request version");
    RMRequest request;
    uint32_t kind = r.u32();
    if (kind == 0 || kind > RM_REQUEST_KIND_LAST) throw RMCodecError("unknown request kind");
    request.kind = static_cast<RMRequestKind>(kind);
    request.className = r.str();
    uint32_t handles = d.count();
    for (uint32_t i = 0; i < handles; ++i) request.handles.push_back(getHandle(r));
    d.attrs(request.values);
    uint32_t ids = d.count();
    for (uint32_t i = 0; i < ids; ++i) request.ids.push_back(r.i32());
    request.hasSelect = r.u8() != 0;
    request.select = r.str();
    request.actionId = r.i32();
    if (r.u8()) request.input = d.sd(0);
    request.options = r.u32();
    request.client.uid = r.u32();
    request.client.gid = r.u32();
    request.hops = r.u32();
    r.expectEnd();
    return request;
  });
}

std::string RMEncodeAnswer(const RMAnswer &answer) {
  WireWriter w;
  w.u8(kVersion).u32(static_cast<uint32_t>(answer.kind));
  putHandle(w, answer.handle);
  w.i32(answer.attributeId).u32(answer.values.count());
  for (uint32_t i = 0; i < answer.values.count(); ++i) {
    const rm_attribute_value_t &v = answer.values[i];
    w.i32(v.attribute_id).u32(v.data_type);
    putValue(w, v.data_type, v.value, 0);
  }
  w.u8(answer.output != nullptr);
  if (answer.output) putSd(w, *answer.output, 0);
  putError(w, answer.error.get());
  return w.take();
}

RMAnswer RMDecodeAnswer(std::string_view bytes) {
  return decoding([&] {
    Decoder d(bytes);
    WireReader &r = d.r();
    if (r.u8() != kVersion) throw RMCodecError("unknown answer version");
    RMAnswer answer;
    uint32_t kind = r.u32();
    if (kind < static_cast<uint32_t>(RMAnswerKind::Handle) || kind > static_cast<uint32_t>(RMAnswerKind::Simple)) {
      throw RMCodecError("unknown answer kind");
    }
    answer.kind = static_cast<RMAnswerKind>(kind);
    answer.handle = getHandle(r);
    answer.attributeId = r.i32();
    d.attrs(answer.values);
    if (r.u8()) answer.output = d.sd(0);
    answer.error = getError(r);
    r.expectEnd();
    return answer;
  });
}

}  // namespace dorv_rmf2v
