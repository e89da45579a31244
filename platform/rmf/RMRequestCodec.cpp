#include "platform/rmf/RMRequestCodec.h"

#include <cstring>

#include "platform/hub/client/HubError.h"
#include "platform/hub/client/Wire.h"

namespace dorv_rmf2v {
namespace {

using dorv_hub::WireReader;
using dorv_hub::WireWriter;

constexpr uint8_t kVersion = 1;

void putHandle(WireWriter &w, const zv_resource_handle_t &h) {
  w.u16(h.header).u16(h.class_id);
  for (uint32_t word : h.id) w.u32(word);
}

zv_resource_handle_t getHandle(WireReader &r) {
  zv_resource_handle_t h{};
  h.header = r.u16();
  h.class_id = r.u16();
  for (uint32_t &word : h.id) word = r.u32();
  return h;
}

void putValue(WireWriter &w, zv_data_type_t type, const zv_value_t &v, int depth);

void putSd(WireWriter &w, const zv_structured_data_t &sd, int depth) {
  w.u32(sd.element_count);
  for (uint32_t i = 0; i < sd.element_count; ++i) {
    w.u32(sd.elements[i].data_type);
    putValue(w, sd.elements[i].data_type, sd.elements[i].value, depth + 1);
  }
}

void putScalar(WireWriter &w, zv_data_type_t type, const zv_value_t &v, int depth) {
  switch (type) {
    case ZV_INT32:
    case ZV_UINT32:
    case ZV_FLOAT32:
      w.u32(v.u32);
      break;
    case ZV_INT64:
    case ZV_UINT64:
    case ZV_FLOAT64:
      w.u64(v.u64);
      break;
    case ZV_CHAR_PTR:
      w.u8(v.text != nullptr);
      if (v.text) w.str(v.text);
      break;
    case ZV_BINARY_PTR:
      w.u8(v.binary != nullptr);
      if (v.binary) w.str(std::string_view(reinterpret_cast<const char *>(v.binary->data), v.binary->length));
      break;
    case ZV_RSRC_HANDLE_PTR:
      w.u8(v.handle != nullptr);
      if (v.handle) putHandle(w, *v.handle);
      break;
    case ZV_SD_PTR:
      w.u8(v.sd != nullptr);
      if (v.sd) putSd(w, *v.sd, depth);
      break;
    default:
      break;
  }
}

void putValue(WireWriter &w, zv_data_type_t type, const zv_value_t &v, int depth) {
  if (depth > RM_CODEC_DEPTH) throw RMCodecError("structured data nested too deep");
  const zv_data_type_info_t *info = cu_data_type_info_1(type);
  if (info && (info->properties & ZV_DTP_ARRAY)) {
    w.u8(v.array != nullptr);
    if (!v.array) return;
    w.u32(v.array->element_count);
    for (uint32_t i = 0; i < v.array->element_count; ++i) putScalar(w, info->element_type, v.array->elements[i], depth);
    return;
  }
  putScalar(w, type, v, depth);
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : size_(bytes.size()), r_(bytes) {}
  WireReader &r() { return r_; }

  // A count that cannot exceed the bytes of the frame.
  uint32_t count() {
    uint32_t n = r_.u32();
    if (n > size_) throw RMCodecError("count beyond the frame");
    return n;
  }
  zv_data_type_t type() {
    uint32_t t = r_.u32();
    if (!cu_data_type_info_1(static_cast<int>(t))) throw RMCodecError("unknown data type");
    return static_cast<zv_data_type_t>(t);
  }

  // Decodes into `out`, which owns what it points to when this returns or throws.
  void value(zv_data_type_t type, zv_value_t &out, int depth) {
    if (depth > RM_CODEC_DEPTH) throw RMCodecError("structured data nested too deep");
    const zv_data_type_info_t *info = cu_data_type_info_1(type);
    if (info && (info->properties & ZV_DTP_ARRAY)) {
      if (!r_.u8()) return;
      uint32_t n = count();
      out.array = cu_new_array_1(n);
      if (!out.array) throw RMCodecError("no memory");
      for (uint32_t i = 0; i < n; ++i) {
        zv_value_t element{};
        try {
          scalar(info->element_type, element, depth);
        } catch (...) {
          cu_free_value_1(info->element_type, &element);
          cu_free_value_1(type, &out);
          throw;
        }
        out.array->elements[i] = element;
      }
      return;
    }
    scalar(type, out, depth);
  }

  RMSdPtr sd(int depth) {
    uint32_t n = count();
    RMSdPtr sd(cu_new_sd_1(n));
    if (!sd) throw RMCodecError("no memory");
    for (uint32_t i = 0; i < n; ++i) {
      zv_data_type_t t = type();
      sd->elements[i].data_type = t;
      value(t, sd->elements[i].value, depth + 1);
    }
    return sd;
  }

  void attrs(RMAttrList &list) {
    uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) {
      rm_attribute_value_t v{};
      v.attribute_id = r_.i32();
      v.data_type = type();
      try {
        value(v.data_type, v.value, 0);
      } catch (...) {
        cu_free_value_1(v.data_type, &v.value);
        throw;
      }
      list.adopt(v);
    }
  }

 private:
  void scalar(zv_data_type_t type, zv_value_t &out, int depth) {
    switch (type) {
      case ZV_INT32:
      case ZV_UINT32:
      case ZV_FLOAT32:
        out.u32 = r_.u32();
        break;
      case ZV_INT64:
      case ZV_UINT64:
      case ZV_FLOAT64:
        out.u64 = r_.u64();
        break;
      case ZV_CHAR_PTR:
        if (r_.u8()) {
          std::string s = r_.str();
          if (s.find('\0') != std::string::npos) throw RMCodecError("text with a zero byte");
          out.text = strdup(s.c_str());
          if (!out.text) throw RMCodecError("no memory");
        }
        break;
      case ZV_BINARY_PTR:
        if (r_.u8()) {
          std::string s = r_.str();
          out.binary = cu_new_binary_1(s.data(), static_cast<uint32_t>(s.size()));
          if (!out.binary) throw RMCodecError("no memory");
        }
        break;
      case ZV_RSRC_HANDLE_PTR:
        if (r_.u8()) {
          zv_resource_handle_t h = getHandle(r_);
          zv_value_t from{};
          from.handle = &h;
          if (cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &from, &out) != 0) throw RMCodecError("no memory");
        }
        break;
      case ZV_SD_PTR:
        if (r_.u8()) out.sd = sd(depth).release();
        break;
      default:
        break;
    }
  }

  size_t size_;
  WireReader r_;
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
