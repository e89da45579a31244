#pragma once
// The byte form of the platform's attribute values inside frame bodies, shared by every
// channel that carries them (framework requests, WQT). A value is written without its data
// type, which the caller writes where its own layout puts it; structured data carries each
// element's type before the element. A pointer is a presence byte and the data it points
// to. Decoding checks every count against the bytes of the frame and nests structured data
// at most VALUE_WIRE_DEPTH levels. `Error` is the exception type of the caller's codec.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/Values.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

inline constexpr int VALUE_WIRE_DEPTH = 8;

template <class Error>
class ValueWire {
 public:
  static void putHandle(WireWriter &w, const zv_resource_handle_t &h) {
    w.u16(h.header).u16(h.class_id);
    for (uint32_t word : h.id) w.u32(word);
  }

  static zv_resource_handle_t getHandle(WireReader &r) {
    zv_resource_handle_t h{};
    h.header = r.u16();
    h.class_id = r.u16();
    for (uint32_t &word : h.id) word = r.u32();
    return h;
  }

  static void putSd(WireWriter &w, const zv_structured_data_t &sd, int depth = 0) {
    w.u32(sd.element_count);
    for (uint32_t i = 0; i < sd.element_count; ++i) {
      w.u32(sd.elements[i].data_type);
      putValue(w, sd.elements[i].data_type, sd.elements[i].value, depth + 1);
    }
  }

  static void putValue(WireWriter &w, zv_data_type_t type, const zv_value_t &v, int depth = 0) {
    if (depth > VALUE_WIRE_DEPTH) throw Error("structured data nested too deep");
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

  // A data type read from the wire; ZV_UNKNOWN (a value never set) only where `unsetAllowed`.
  static zv_data_type_t checkedType(uint32_t t, bool unsetAllowed) {
    if (!(unsetAllowed && t == ZV_UNKNOWN) && !cu_data_type_info_1(static_cast<int>(t)))
      throw Error("unknown data type");
    return static_cast<zv_data_type_t>(t);
  }

  // Reads values out of one frame body of `limit` bytes.
  class Reader {
   public:
    Reader(WireReader &r, size_t limit, bool unsetAllowed) : r_(r), limit_(limit), unsetAllowed_(unsetAllowed) {}

    // A count of items that each take at least one byte: never more than the frame holds.
    uint32_t count() {
      uint32_t n = r_.u32();
      if (n > limit_) throw Error("count beyond the frame");
      return n;
    }

    zv_data_type_t type() { return checkedType(r_.u32(), unsetAllowed_); }

    // Decodes into `out` (zeroed on entry); `out` owns what it points to when this returns or
    // throws, so the caller frees it either way.
    void value(zv_data_type_t type, zv_value_t &out, int depth = 0) {
      if (depth > VALUE_WIRE_DEPTH) throw Error("structured data nested too deep");
      const zv_data_type_info_t *info = cu_data_type_info_1(type);
      if (info && (info->properties & ZV_DTP_ARRAY)) {
        if (!r_.u8()) return;
        uint32_t n = count();
        out.array = cu_new_array_1(n);  // zeroed slots: freeing a partly filled array is safe
        if (!out.array) throw Error("no memory");
        for (uint32_t i = 0; i < n; ++i) scalar(info->element_type, out.array->elements[i], depth);
        return;
      }
      scalar(type, out, depth);
    }

    // Structured data written by putSd; the caller owns the result.
    zv_structured_data_t *sd(int depth = 0) {
      zv_value_t holder{};
      try {
        fillSd(holder, depth);
      } catch (...) {
        cu_free_value_1(ZV_SD_PTR, &holder);
        throw;
      }
      return holder.sd;
    }

   private:
    void fillSd(zv_value_t &out, int depth) {
      uint32_t n = count();
      out.sd = cu_new_sd_1(n);
      if (!out.sd) throw Error("no memory");
      for (uint32_t i = 0; i < n; ++i) {
        zv_sd_element_t &element = out.sd->elements[i];
        element.data_type = type();
        value(element.data_type, element.value, depth + 1);
      }
    }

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
            if (s.find('\0') != std::string::npos) throw Error("text with a zero byte");
            out.text = strdup(s.c_str());
            if (!out.text) throw Error("no memory");
          }
          break;
        case ZV_BINARY_PTR:
          if (r_.u8()) {
            std::string s = r_.str();
            out.binary = cu_new_binary_1(s.data(), static_cast<uint32_t>(s.size()));
            if (!out.binary) throw Error("no memory");
          }
          break;
        case ZV_RSRC_HANDLE_PTR:
          if (r_.u8()) {
            zv_resource_handle_t h = getHandle(r_);
            zv_value_t from{};
            from.handle = &h;
            if (cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &from, &out) != 0) throw Error("no memory");
          }
          break;
        case ZV_SD_PTR:
          if (r_.u8()) fillSd(out, depth);
          break;
        default:
          break;
      }
    }

    WireReader &r_;
    size_t limit_;
    bool unsetAllowed_;
  };

 private:
  static void putScalar(WireWriter &w, zv_data_type_t type, const zv_value_t &v, int depth) {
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
};

}  // namespace dorv_hub
