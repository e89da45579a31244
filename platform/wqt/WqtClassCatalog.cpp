/*
 * Numbers what an expression can name in one class, whole attributes and single fields of
 * structured ones, and later reads values by those numbers. The constructor builds a path list and
 * an index from text to path. bind() looks a reference up there and folds the current/previous
 * choice into the slot's lowest bit, which value() takes apart again. The recording catalogue
 * wraps bind() to note which attributes an expression depends on.
 */
#include "platform/wqt/WqtClassCatalog.h"

#include <algorithm>

#include "platform/registry/store/ValueCodec.h"

namespace dorv_wqt {
namespace {

using dorv_select::Value;
using dorv_select::ValueKind;
using dorv_select::ValueType;
using dorv_registry::select_type;
using dorv_registry::to_select;

// Element `field` of structured data, or no value.
Value fieldOf(const zv_structured_data_t *sd, int field) {
  // The index comes from the class schema while the length comes from the value at hand, so a
  // value with fewer elements than the schema lists gives no value here instead of a read past its
  // end.
  if (!sd || field < 0 || static_cast<uint32_t>(field) >= sd->element_count) return {};
  return to_select(sd->elements[field].data_type, sd->elements[field].value);
}

}  // namespace

WqtClassCatalog::WqtClassCatalog(WqtClassSchema schema) : schema_(std::move(schema)) {
  for (const auto &attr : schema_.attrs) {
    // The index is taken before the push, so it is the new entry's position. With attributes Name
    // and Info, Info having fields A and B, the paths are 0 Name, 1 Info, 2 Info.A and 3 Info.B.
    pathIndex_[attr.name] = static_cast<int>(paths_.size());
    paths_.push_back({attr.name, -1, select_type(attr.type)});
    const bool array = attr.type == ZV_SD_PTR_ARRAY;
    for (size_t f = 0; f < attr.fields.size(); ++f) {
      const ValueType fieldType = select_type(attr.fields[f].second);
      pathIndex_[attr.name + "." + attr.fields[f].first] = static_cast<int>(paths_.size());
      // A field of an array of structures stands for that field across the array's elements, so
      // its type is an array of the field's kind.
      paths_.push_back({attr.name, static_cast<int>(f),
                        array ? ValueType{ValueKind::Array, fieldType.kind} : fieldType});
    }
  }
}

std::optional<dorv_select::AttributeBinding> WqtClassCatalog::bind(const dorv_select::AttributeRef &ref,
                                                                   std::string &why) const {
  std::string key;
  for (const auto &part : ref.path) key += (key.empty() ? "" : ".") + part;
  const auto it = pathIndex_.find(key);
  if (it == pathIndex_.end()) {
    // The reason is written only when the attribute exists but the field does not; for an unknown
    // attribute `why` is left as it was.
    if (ref.path.size() > 1 && pathIndex_.count(ref.path.front())) {
      why = "class " + schema_.name + " has no field " + key;
    }
    return std::nullopt;
  }
  // Path 3 gives slot 6 for the current value and 7 for the previous one; value() relies on this
  // layout.
  return dorv_select::AttributeBinding{it->second * 2 + (ref.previous ? 1 : 0), paths_[it->second].type};
}

bool WqtClassCatalog::hasAttribute(const std::string &name) const {
  return std::any_of(schema_.attrs.begin(), schema_.attrs.end(),
                     [&](const WqtAttrSchema &a) { return a.name == name; });
}

Value WqtClassCatalog::value(int slot, const WqtAttrValues &current, const WqtAttrValues &previous) const {
  const Path &path = paths_[static_cast<size_t>(slot / 2)];
  const WqtAttrValues &source = slot % 2 ? previous : current;
  const auto it = source.find(path.attr);
  if (it == source.end()) return {};
  const WqtValue &v = it->second;
  // From here the type of the stored value decides, not the schema's.
  if (path.field < 0) return to_select(v.type(), v.value());
  if (v.type() == ZV_SD_PTR) return fieldOf(v.value().sd, path.field);
  if (v.type() != ZV_SD_PTR_ARRAY || !v.value().array) return {};
  std::vector<Value> items;
  for (uint32_t i = 0; i < v.value().array->element_count; ++i) {
    // An element lacking the field still adds an empty item, so positions match the array's.
    items.push_back(fieldOf(v.value().array->elements[i].sd, path.field));
  }
  return Value::of_array(std::move(items));
}

std::optional<dorv_select::AttributeBinding> WqtRecordingCatalog::bind(const dorv_select::AttributeRef &ref,
                                                                       std::string &why) const {
  auto binding = inner_.bind(ref, why);
  // For "Info.A" the name Info is recorded, once, and only after the reference has bound.
  if (binding && std::find(names_.begin(), names_.end(), ref.path.front()) == names_.end()) {
    names_.push_back(ref.path.front());
  }
  return binding;
}

}  // namespace dorv_wqt
