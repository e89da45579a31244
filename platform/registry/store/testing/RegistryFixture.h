/*
 * Supplies one resource class with its attribute tables, builders for owned values and a scratch
 * folder, shared by registry tests and benchmarks. Values collects attributes to pass into a table
 * or an updater, Row lists ids for a read to fill in, and both free their entries when they go.
 * Attribute ids are positions in the attribute tables, so the enumeration, the tables and the
 * counts in the class definition have to change together. A TempFolder has to outlive whatever
 * keeps a file open in it.
 */
#pragma once
// A small resource class for the registry tests and benchmarks, and helpers to build its
// values.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Values.h"
#include "platform/registry/store/RMClassDef.h"

namespace dorv_registry_test {

using namespace dorv_rmf;

// Values::sub() builds its two elements in this order and with these types, so a change here needs
// one there.
inline const RMSdElementDef SUB_FIELDS[] = {{ZV_CHAR_PTR, "Consumer"}, {ZV_UINT32, "EventFamily"}};
inline const RMSdDef SUB_DEF = {2, SUB_FIELDS};
inline const zv_value_t VARIETY_DEFAULT[] = {{.u32 = 1}};
inline const zv_value_t LIMIT_DEFAULT[] = {{.u32 = 7}};

// Each name is the index of its entry in RESOURCE_ATTRS and serves as the attribute id, so both
// keep one order. COLUMN_COUNT stands last and therefore equals the number of attributes, 10.
enum Column { HANDLE, VARIETY, NAME, COUNT, RATIO, NODES, MEMBERS, DATA, SUB, SUBS, COLUMN_COUNT };

// Variety alone carries a default, so a row added without it reads 1 there.
inline const RMPersAttrDefs RESOURCE_ATTRS[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Variety", ZV_UINT32, nullptr, VARIETY_DEFAULT, 1, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x03, 2},
    {"Count", ZV_INT32, nullptr, nullptr, 0, 0x03, 2},
    {"Ratio", ZV_FLOAT64, nullptr, nullptr, 0, 0x03, 2},
    {"NodeNames", ZV_CHAR_PTR_ARRAY, nullptr, nullptr, 0, 0x03, 2},
    {"Members", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, nullptr, 0, 0x03, 2},
    {"Data", ZV_BINARY_PTR, nullptr, nullptr, 0, 0x03, 2},
    {"Sub", ZV_SD_PTR, &SUB_DEF, nullptr, 0, 0x03, 2},
    {"Subscription", ZV_SD_PTR_ARRAY, &SUB_DEF, nullptr, 0, 0x03, 2},
};

// These ids are the positions 0 to 2 and have no names in Column: Owner, for example, is written
// as id 2.
inline const RMPersAttrDefs CLASS_ATTRS[] = {
    {"Variety", ZV_UINT32, nullptr, VARIETY_DEFAULT, 1, 0x20, 2},
    {"Limit", ZV_UINT32, nullptr, LIMIT_DEFAULT, 1, 0x01, 2},
    {"Owner", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x01, 2},
};

inline const RMClassDef TEST_CLASS = {
    "VEK.RegTest", 0x3d, nullptr, nullptr, nullptr, CLASS_ATTRS, 3, RESOURCE_ATTRS, COLUMN_COUNT,
    nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

// Two handles differ in their last word alone, so id[3] gives the serial back: handle(2) is 0x4001
// 0x42 0x0 0x7 0x0 0x2 in a select expression.
inline zv_resource_handle_t handle(uint32_t serial) {
  return {0x4001, 0x42, {0, 7, 0, serial}};
}

// Owned attribute values for requests; frees them at the end.
class Values {
 public:
  ~Values() { cu_free_attribute_values_1(values_.data(), static_cast<uint32_t>(values_.size())); }
  Values &handle_value(int id, const zv_resource_handle_t &h) {
    // The list owns a heap copy, so the caller may pass a temporary handle.
    auto *copy = static_cast<zv_resource_handle_t *>(std::malloc(sizeof h));
    *copy = h;
    return add(id, ZV_RSRC_HANDLE_PTR, {.handle = copy});
  }
  Values &u32(int id, uint32_t v) { return add(id, ZV_UINT32, {.u32 = v}); }
  Values &i32(int id, int32_t v) { return add(id, ZV_INT32, {.i32 = v}); }
  Values &f64(int id, double v) { return add(id, ZV_FLOAT64, {.f64 = v}); }
  // A null text stays a null pointer, because strdup must not be given one.
  Values &text(int id, const char *v) { return add(id, ZV_CHAR_PTR, {.text = v ? strdup(v) : nullptr}); }
  Values &texts(int id, const std::vector<std::string> &v) {
    zv_array_t *a = cu_new_array_1(static_cast<uint32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a->elements[i].text = strdup(v[i].c_str());
    return add(id, ZV_CHAR_PTR_ARRAY, {.array = a});
  }
  Values &handles(int id, const std::vector<zv_resource_handle_t> &v) {
    zv_array_t *a = cu_new_array_1(static_cast<uint32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
      a->elements[i].handle = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
      *a->elements[i].handle = v[i];
    }
    return add(id, ZV_RSRC_HANDLE_PTR_ARRAY, {.array = a});
  }
  // The length comes from the string object and not from a terminator, so the bytes may include
  // zeros.
  Values &binary(int id, const std::string &v) {
    return add(id, ZV_BINARY_PTR, {.binary = cu_new_binary_1(v.data(), static_cast<uint32_t>(v.size()))});
  }
  // The caller owns the result: sd() and sds() hand it to the list, anyone else frees it with
  // cu_free_sd_1.
  static zv_structured_data_t *sub(const char *consumer, uint32_t family) {
    zv_structured_data_t *sd = cu_new_sd_1(2);
    sd->elements[0] = {ZV_CHAR_PTR, {.text = strdup(consumer)}};
    sd->elements[1] = {ZV_UINT32, {.u32 = family}};
    return sd;
  }
  Values &sd(int id, const char *consumer, uint32_t family) { return add(id, ZV_SD_PTR, {.sd = sub(consumer, family)}); }
  Values &sds(int id, const std::vector<std::pair<const char *, uint32_t>> &v) {
    zv_array_t *a = cu_new_array_1(static_cast<uint32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a->elements[i].sd = sub(v[i].first, v[i].second);
    return add(id, ZV_SD_PTR_ARRAY, {.array = a});
  }
  // A row of the test class with a handle, a name and a count.
  static void row(Values &v, uint32_t serial, const std::string &name, int32_t count) {
    v.handle_value(HANDLE, handle(serial)).text(NAME, name.c_str()).i32(COUNT, count);
  }
  // Valid until the next value is added, since the vector may then move its entries.
  const rm_attribute_value_t *data() const { return values_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(values_.size()); }

 private:
  // Appends without looking for the id, so adding an id again leaves two entries for it.
  Values &add(int id, zv_data_type_t type, zv_value_t v) {
    values_.push_back({id, type, v});
    return *this;
  }
  std::vector<rm_attribute_value_t> values_;
};

// Reads the given ids of a resource row by handle, owned until the end of the holder.
class Row {
 public:
  // Entries start with an unknown type and a zero value, which is also how they are freed if the
  // read throws before filling them.
  explicit Row(std::vector<int> ids) {
    for (int id : ids) values_.push_back({id, ZV_UNKNOWN, {}});
  }
  ~Row() { cu_free_attribute_values_1(values_.data(), static_cast<uint32_t>(values_.size())); }
  rm_attribute_value_t *data() { return values_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(values_.size()); }
  // The index is the position in the list of ids given to the constructor, not the attribute id.
  const zv_value_t &operator[](size_t i) const { return values_[i].value; }

 private:
  std::vector<rm_attribute_value_t> values_;
};

// A fresh folder for registry files, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/registry-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dorv_registry_test
