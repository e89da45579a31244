#pragma once
// Value helpers of the framework: structured data built from immediate values, the size
// and the deep copy of a value, and an owning list of attribute values.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/base/Values.h"

namespace dorv_rmf2v {

// One element for RMMakeSdImm: its type and value; pointer values are copied.
struct RMSdImm {
  zv_data_type_t type;
  zv_value_t value;
};
inline RMSdImm RMImmU32(uint32_t v) { zv_value_t x{}; x.u32 = v; return {ZV_UINT32, x}; }
inline RMSdImm RMImmU64(uint64_t v) { zv_value_t x{}; x.u64 = v; return {ZV_UINT64, x}; }
inline RMSdImm RMImmI32(int32_t v) { zv_value_t x{}; x.i32 = v; return {ZV_INT32, x}; }
inline RMSdImm RMImmText(const char *v) { zv_value_t x{}; x.text = const_cast<char *>(v); return {ZV_CHAR_PTR, x}; }
inline RMSdImm RMImmHandle(const zv_resource_handle_t *v) {
  zv_value_t x{};
  x.handle = const_cast<zv_resource_handle_t *>(v);
  return {ZV_RSRC_HANDLE_PTR, x};
}

// New structured data of `count` elements taken from the pairs (the caller frees it with
// cu_free_sd_1). Throws RMOperError when memory runs out or the count does not match.
zv_structured_data_t *RMMakeSdImm(uint32_t count, std::initializer_list<RMSdImm> elements);

// Bytes a value of the type occupies with everything it points to (8 for a number).
size_t RMSizeValue(zv_data_type_t type, const zv_value_t &value);

// Deep copy of a value; throws RMOperError when memory runs out.
void RMCopyValue(zv_data_type_t type, const zv_value_t &from, zv_value_t &to);

struct RMSdRelease {
  void operator()(zv_structured_data_t *sd) const { cu_free_sd_1(sd); }
};
using RMSdPtr = std::unique_ptr<zv_structured_data_t, RMSdRelease>;
RMSdPtr RMCopySd(const zv_structured_data_t *sd);

// Attribute values owned by the list: added values are copied, and freed with the list.
class RMAttrList {
 public:
  RMAttrList() = default;
  RMAttrList(const rm_attribute_value_t *values, uint32_t count);
  RMAttrList(const RMAttrList &other);
  RMAttrList &operator=(const RMAttrList &other);
  RMAttrList(RMAttrList &&other) noexcept;
  RMAttrList &operator=(RMAttrList &&other) noexcept;
  ~RMAttrList();

  void add(int32_t id, zv_data_type_t type, const zv_value_t &value);
  // Takes the value as it is (no copy): the list frees it.
  void adopt(const rm_attribute_value_t &value);
  // Adds an array of unsigned 64-bit values (node ids, as NodeIDs holds them).
  void addU64Array(int32_t id, const std::vector<uint64_t> &items);
  void clear();

  rm_attribute_value_t *data() { return values_.data(); }
  const rm_attribute_value_t *data() const { return values_.data(); }
  uint32_t count() const { return static_cast<uint32_t>(values_.size()); }
  bool empty() const { return values_.empty(); }
  const rm_attribute_value_t &operator[](size_t i) const { return values_[i]; }
  // The value of an attribute id, or null.
  const rm_attribute_value_t *find(int32_t id) const;

 private:
  std::vector<rm_attribute_value_t> values_;
};

}  // namespace dorv_rmf2v
