#include "platform/wqt/WqtCodec.h"


#include "platform/hubclient/HubError.h"
#include "platform/hubclient/ValueWire.h"
#include "platform/hubclient/Wire.h"

namespace dorv_wqt {
namespace {

using dorv_hub::WireReader;
using dorv_hub::WireWriter;

constexpr uint8_t kVersion = 1;
using Values = dorv_hub::ValueWire<WqtCodecError>;

// A decoded value not yet handed to a WqtValue: freed if decoding stops half-way.
struct OwnedValue {
  zv_data_type_t type = ZV_UNKNOWN;
  zv_value_t value{};
  OwnedValue() = default;
  OwnedValue(const OwnedValue &) = delete;
  OwnedValue &operator=(const OwnedValue &) = delete;
  ~OwnedValue() { cu_free_value_1(type, &value); }
};

class Encoder {
 public:
  WireWriter w;

  void handle(const zv_resource_handle_t &h) { Values::putHandle(w, h); }
  void handles(const std::vector<zv_resource_handle_t> &list) {
    w.u32(static_cast<uint32_t>(list.size()));
    for (const auto &h : list) handle(h);
  }
  void texts(const std::vector<std::string> &list) {
    w.u32(static_cast<uint32_t>(list.size()));
    for (const auto &s : list) w.str(s);
  }
  void value(const WqtValue &v) {
    w.u32(v.type());
    Values::putValue(w, v.type(), v.value());
  }
  void attrs(const std::vector<WqtAttr> &list) {
    w.u32(static_cast<uint32_t>(list.size()));
    for (const auto &a : list) {
      w.str(a.name).i32(a.id);
      value(a.value);
    }
  }
  void error(const WqtError &e) { w.u32(e.number).str(e.message); }
};

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : r(bytes), values_(r, bytes.size(), true) {}
  WireReader r;

  uint32_t count() { return values_.count(); }
  zv_resource_handle_t handle() { return Values::getHandle(r); }
  std::vector<zv_resource_handle_t> handles() {
    std::vector<zv_resource_handle_t> list;
    for (uint32_t n = count(); n > 0; --n) list.push_back(handle());
    return list;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> list;
    for (uint32_t n = count(); n > 0; --n) list.push_back(r.str());
    return list;
  }
  WqtValue value() {
    OwnedValue v;
    v.type = values_.type();
    values_.value(v.type, v.value);
    return WqtValue(v.type, v.value);
  }
  std::vector<WqtAttr> attrs() {
    std::vector<WqtAttr> list;
    for (uint32_t n = count(); n > 0; --n) {
      WqtAttr a;
      a.name = r.str();
      a.id = r.i32();
      a.value = value();
      list.push_back(std::move(a));
    }
    return list;
  }
  WqtError error() {
    WqtError e;
    e.number = r.u32();
    e.message = r.str();
    return e;
  }
  // A data type a value may have (a schema's).
  zv_data_type_t valueType() { return Values::checkedType(r.u32(), false); }

 private:
  Values::Reader values_;
};

void header(WireWriter &w) { w.u8(kVersion); }

template <class Fn>
auto decoding(std::string_view bytes, Fn fn) {
  try {
    Decoder d(bytes);
    if (d.r.u8() != kVersion) throw WqtCodecError("unknown message version");
    auto result = fn(d);
    d.r.expectEnd();
    return result;
  } catch (const dorv_hub::HubError &e) {
    throw WqtCodecError(e.what());
  }
}

}  // namespace

std::string encodeWqtRequest(const WqtRequest &q) {
  Encoder e;
  header(e.w);
  e.w.u8(static_cast<uint8_t>(q.kind)).u32(q.options).str(q.className).str(q.selectString).str(q.actionName);
  e.w.str(q.expression).str(q.rearmExpression);
  e.handles(q.handles);
  e.texts(q.names);
  e.attrs(q.attrs);
  e.value(q.data);
  e.w.u32(q.registrationId);
  return e.w.take();
}

WqtRequest decodeWqtRequest(std::string_view bytes) {
  return decoding(bytes, [](Decoder &d) {
    WqtRequest q;
    uint8_t kind = d.r.u8();
    if (kind > static_cast<uint8_t>(WqtRequestKind::Unregister)) throw WqtCodecError("unknown request kind");
    q.kind = static_cast<WqtRequestKind>(kind);
    q.options = d.r.u32();
    q.className = d.r.str();
    q.selectString = d.r.str();
    q.actionName = d.r.str();
    q.expression = d.r.str();
    q.rearmExpression = d.r.str();
    q.handles = d.handles();
    q.names = d.texts();
    q.attrs = d.attrs();
    q.data = d.value();
    q.registrationId = d.r.u32();
    return q;
  });
}

std::string encodeWqtAnswer(const WqtAnswer &a) {
  Encoder e;
  header(e.w);
  e.w.u32(static_cast<uint32_t>(a.items.size()));
  for (const WqtAnswerItem &item : a.items) {
    e.error(item.error);
    e.w.str(item.name);
    e.handle(item.handle);
    e.attrs(item.attrs);
    e.handles(item.handles);
    e.w.u32(item.number).u32(item.properties).u32(item.dataType);
    e.value(item.data);
  }
  return e.w.take();
}

WqtAnswer decodeWqtAnswer(std::string_view bytes) {
  return decoding(bytes, [](Decoder &d) {
    WqtAnswer a;
    for (uint32_t n = d.count(); n > 0; --n) {
      WqtAnswerItem item;
      item.error = d.error();
      item.name = d.r.str();
      item.handle = d.handle();
      item.attrs = d.attrs();
      item.handles = d.handles();
      item.number = d.r.u32();
      item.properties = d.r.u32();
      uint32_t type = d.r.u32();
      if (type >= ZV_DATA_TYPE_COUNT) throw WqtCodecError("unknown data type");
      item.dataType = static_cast<zv_data_type_t>(type);
      item.data = d.value();
      a.items.push_back(std::move(item));
    }
    return a;
  });
}

std::string encodeWqtEvent(const WqtEvent &ev) {
  Encoder e;
  header(e.w);
  e.w.u32(ev.registrationId);
  e.error(ev.error);
  e.w.u32(ev.flags);
  e.handle(ev.handle);
  e.attrs(ev.attrs);
  e.w.str(ev.nodeName);
  return e.w.take();
}

WqtEvent decodeWqtEvent(std::string_view bytes) {
  return decoding(bytes, [](Decoder &d) {
    WqtEvent ev;
    ev.registrationId = d.r.u32();
    ev.error = d.error();
    ev.flags = d.r.u32();
    ev.handle = d.handle();
    ev.attrs = d.attrs();
    ev.nodeName = d.r.str();
    return ev;
  });
}

std::string encodeWqtReport(const WqtReport &report) {
  Encoder e;
  header(e.w);
  e.w.u8(static_cast<uint8_t>(report.kind)).str(report.className);
  e.handle(report.handle);
  e.attrs(report.attrs);
  return e.w.take();
}

WqtReport decodeWqtReport(std::string_view bytes) {
  return decoding(bytes, [](Decoder &d) {
    WqtReport report;
    uint8_t kind = d.r.u8();
    if (kind > static_cast<uint8_t>(WqtReportKind::SyncEnd)) throw WqtCodecError("unknown report kind");
    report.kind = static_cast<WqtReportKind>(kind);
    report.className = d.r.str();
    report.handle = d.handle();
    report.attrs = d.attrs();
    return report;
  });
}

std::string encodeWqtSchema(const WqtClassSchema &schema) {
  Encoder e;
  header(e.w);
  e.w.str(schema.name).u32(static_cast<uint32_t>(schema.attrs.size()));
  for (const WqtAttrSchema &a : schema.attrs) {
    e.w.str(a.name).i32(a.id).u32(a.type).u8(a.dynamic ? 1 : 0).u32(static_cast<uint32_t>(a.fields.size()));
    for (const auto &[name, type] : a.fields) e.w.str(name).u32(type);
  }
  e.w.u32(static_cast<uint32_t>(schema.actions.size()));
  for (const WqtActionSchema &a : schema.actions) e.w.str(a.name).i32(a.id);
  return e.w.take();
}

WqtClassSchema decodeWqtSchema(std::string_view bytes) {
  return decoding(bytes, [](Decoder &d) {
    WqtClassSchema schema;
    schema.name = d.r.str();
    for (uint32_t n = d.count(); n > 0; --n) {
      WqtAttrSchema a;
      a.name = d.r.str();
      a.id = d.r.i32();
      a.type = d.valueType();
      a.dynamic = d.r.u8() != 0;
      for (uint32_t m = d.count(); m > 0; --m) {
        std::string name = d.r.str();
        a.fields.emplace_back(std::move(name), d.valueType());
      }
      schema.attrs.push_back(std::move(a));
    }
    for (uint32_t n = d.count(); n > 0; --n) {
      WqtActionSchema a;
      a.name = d.r.str();
      a.id = d.r.i32();
      schema.actions.push_back(std::move(a));
    }
    return schema;
  });
}

}  // namespace dorv_wqt
