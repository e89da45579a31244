/*
 * Measures, copies and owns typed values whose data may sit behind pointers. RMMakeSdImm, RMCopySd
 * and RMAttrList::add make their deep copies through RMCopyValue, which turns a failure code into
 * RMOperError. RMAttrList owns what its values point to: copying a list duplicates that data,
 * moving one empties the source, and clear frees it.
 */
#include "platform/rmf/RMValues.h"

#include <cerrno>
#include <cstring>

#include "platform/rmf/RMErrors.h"

namespace dorv_rmf2v {

zv_structured_data_t *RMMakeSdImm(uint32_t count, std::initializer_list<RMSdImm> elements) {
  if (count != elements.size()) throw RMOperError("RMMakeSdImm", __LINE__, __FILE__, "element count", EINVAL);
  // The smart pointer frees the half-filled data if copying an element throws; release hands it to
  // the caller at the end.
  RMSdPtr sd(cu_new_sd_1(count));
  if (!sd) throw RMOperError("RMMakeSdImm", __LINE__, __FILE__, "cu_new_sd_1", ENOMEM);
  uint32_t i = 0;
  for (const RMSdImm &element : elements) {
    sd->elements[i].data_type = element.type;
    RMCopyValue(element.type, element.value, sd->elements[i].value);
    ++i;
  }
  return sd.release();
}

namespace {
size_t sdSize(const zv_structured_data_t *sd) {
  if (!sd) return 0;
  // The struct already contains one element, so three elements add two more. The test for zero
  // keeps the unsigned subtraction from wrapping.
  size_t size = sizeof(zv_structured_data_t) + sizeof(zv_sd_element_t) * (sd->element_count ? sd->element_count - 1 : 0);
  for (uint32_t i = 0; i < sd->element_count; ++i) {
    size_t element = RMSizeValue(sd->elements[i].data_type, sd->elements[i].value);
    // The element's own slot is counted above, so only the excess is added: the text "abc"
    // measures 8 + 4 = 12 and adds 4.
    size += element > sizeof(zv_value_t) ? element - sizeof(zv_value_t) : 0;
  }
  return size;
}
}  // namespace

size_t RMSizeValue(zv_data_type_t type, const zv_value_t &value) {
  const zv_data_type_info_t *info = cu_data_type_info_1(type);
  size_t size = sizeof(zv_value_t);
  // Numbers and types without type information take just the slot.
  if (!info || !(info->properties & ZV_DTP_POINTER)) return size;
  if (info->properties & ZV_DTP_ARRAY) {
    const zv_array_t *array = value.array;
    if (!array) return size;
    size += sizeof(zv_array_t) + sizeof(zv_value_t) * (array->element_count ? array->element_count - 1 : 0);
    for (uint32_t i = 0; i < array->element_count; ++i) {
      // The recursive size includes the slot already counted above, so it is taken off again. An
      // array of "ab" and "c" comes to 8 + sizeof(zv_array_t) + 8 for the second slot + 3 + 2.
      size += RMSizeValue(info->element_type, array->elements[i]) - sizeof(zv_value_t);
    }
    return size;
  }
  switch (type) {
    case ZV_CHAR_PTR:
      return size + (value.text ? std::strlen(value.text) + 1 : 0);
    case ZV_BINARY_PTR:
      return size + (value.binary ? sizeof(zv_binary_t) + value.binary->length : 0);
    case ZV_RSRC_HANDLE_PTR:
      return size + (value.handle ? sizeof(zv_resource_handle_t) : 0);
    case ZV_SD_PTR:
      return size + sdSize(value.sd);
    default:
      return size;
  }
}

void RMCopyValue(zv_data_type_t type, const zv_value_t &from, zv_value_t &to) {
  int rc = cu_copy_value_1(type, &from, &to);
  if (rc != 0) throw RMOperError("RMCopyValue", __LINE__, __FILE__, "cu_copy_value_1", rc);
}

RMSdPtr RMCopySd(const zv_structured_data_t *sd) {
  if (!sd) return nullptr;
  zv_value_t from{};
  // The cast only fits the pointer into the value union; RMCopyValue takes this side as const.
  from.sd = const_cast<zv_structured_data_t *>(sd);
  zv_value_t to{};
  RMCopyValue(ZV_SD_PTR, from, to);
  return RMSdPtr(to.sd);
}

RMAttrList::RMAttrList(const rm_attribute_value_t *values, uint32_t count) {
  values_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) add(values[i].attribute_id, values[i].data_type, values[i].value);
}

RMAttrList::RMAttrList(const RMAttrList &other) : RMAttrList(other.data(), other.count()) {}

RMAttrList &RMAttrList::operator=(const RMAttrList &other) {
  if (this != &other) {
    // The copy is made first, so when it throws this list keeps its old values.
    RMAttrList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The source must end up empty, or both lists would free the same pointers.
RMAttrList::RMAttrList(RMAttrList &&other) noexcept : values_(std::move(other.values_)) { other.values_.clear(); }

RMAttrList &RMAttrList::operator=(RMAttrList &&other) noexcept {
  if (this != &other) {
    // Assigning the vector alone would drop the old values without freeing what they point to.
    clear();
    values_ = std::move(other.values_);
    other.values_.clear();
  }
  return *this;
}

RMAttrList::~RMAttrList() { clear(); }

void RMAttrList::add(int32_t id, zv_data_type_t type, const zv_value_t &value) {
  rm_attribute_value_t copy{};
  copy.attribute_id = id;
  copy.data_type = type;
  // Copied before it enters the list, so a failing copy leaves the list as it was.
  RMCopyValue(type, value, copy.value);
  values_.push_back(copy);
}

// Ownership passes to the list, so the caller must not free the value or adopt it twice.
void RMAttrList::adopt(const rm_attribute_value_t &value) { values_.push_back(value); }

void RMAttrList::addU64Array(int32_t id, const std::vector<uint64_t> &items) {
  rm_attribute_value_t value{};
  value.attribute_id = id;
  value.data_type = ZV_UINT64_ARRAY;
  value.value.array = cu_new_array_1(static_cast<uint32_t>(items.size()));
  if (!value.value.array) throw RMOperError("RMAttrList::addU64Array", __LINE__, __FILE__, "cu_new_array_1", ENOMEM);
  for (size_t i = 0; i < items.size(); ++i) value.value.array->elements[i].u64 = items[i];
  // Adopted rather than added, since add would copy the new array and leave this one without an
  // owner.
  adopt(value);
}

void RMAttrList::clear() {
  // Frees what the values point to; the entries themselves belong to the vector.
  if (!values_.empty()) cu_free_attribute_values_1(values_.data(), count());
  values_.clear();
}

const rm_attribute_value_t *RMAttrList::find(int32_t id) const {
  for (const rm_attribute_value_t &v : values_) {
    // When an id occurs twice, the first one added is found.
    if (v.attribute_id == id) return &v;
  }
  return nullptr;
}

}  // namespace dorv_rmf2v
