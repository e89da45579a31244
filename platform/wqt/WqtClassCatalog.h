#pragma once
// The attributes of one resource class as select strings and event expressions see them:
// the class's attribute schema bound to slots of the shared select language, and the view
// of one resource's current (and previous) values that an expression is tested against.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/select/AttributeSource.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_wqt {

struct WqtAttrSchema {
  std::string name;
  zv_data_type_t type = ZV_UNKNOWN;
  // For structured data (ZV_SD_PTR, ZV_SD_PTR_ARRAY): the names and types of its elements,
  // so that "Attr.Field" can name one.
  std::vector<std::pair<std::string, zv_data_type_t>> fields;
  int32_t id = -1;  // the resource manager's attribute id, -1 when not known
  bool dynamic = false;  // a dynamic attribute (its ids are a numbering of their own)
};

// A class or resource action by name with the resource manager's id for it.
struct WqtActionSchema {
  std::string name;
  int32_t id = -1;
};

struct WqtClassSchema {
  std::string name;
  std::vector<WqtAttrSchema> attrs;
  std::vector<WqtActionSchema> actions{};
  // The persistent class attributes, by the resource manager's ids for them (a numbering of
  // their own).
  std::vector<WqtAttrSchema> classAttrs{};
};

// Attribute values of one resource by name.
using WqtAttrValues = std::map<std::string, WqtValue>;

class WqtClassCatalog : public dorv_select::AttributeCatalog {
 public:
  explicit WqtClassCatalog(WqtClassSchema schema);

  std::optional<dorv_select::AttributeBinding> bind(const dorv_select::AttributeRef &ref,
                                                    std::string &why) const override;
  bool hasAttribute(const std::string &name) const;
  const WqtClassSchema &schema() const { return schema_; }

  // The value of a bound slot in `current`, or in `previous` for a slot bound with "@P".
  dorv_select::Value value(int slot, const WqtAttrValues &current, const WqtAttrValues &previous) const;

 private:
  struct Path {
    std::string attr;
    int field = -1;  // element of the structured attribute, or -1 for the whole attribute
    dorv_select::ValueType type;
  };
  WqtClassSchema schema_;
  std::vector<Path> paths_;
  std::map<std::string, int> pathIndex_;  // "Attr" and "Attr.Field"
};

// Binds through a class catalogue and records the attribute names the expression uses.
class WqtRecordingCatalog : public dorv_select::AttributeCatalog {
 public:
  explicit WqtRecordingCatalog(const WqtClassCatalog &inner) : inner_(inner) {}
  std::optional<dorv_select::AttributeBinding> bind(const dorv_select::AttributeRef &ref,
                                                    std::string &why) const override;
  const std::vector<std::string> &names() const { return names_; }

 private:
  const WqtClassCatalog &inner_;
  mutable std::vector<std::string> names_;
};

// One resource as an expression reads it.
class WqtResourceView : public dorv_select::AttributeValues {
 public:
  WqtResourceView(const WqtClassCatalog &catalog, const WqtAttrValues &current,
                  const WqtAttrValues &previous)
      : catalog_(catalog), current_(current), previous_(previous) {}
  dorv_select::Value value(int slot) const override {
    return catalog_.value(slot, current_, previous_);
  }

 private:
  const WqtClassCatalog &catalog_;
  const WqtAttrValues &current_;
  const WqtAttrValues &previous_;
};

}  // namespace dorv_wqt
