/*
 * Gives values an owner for the memory behind their C unions, so requests, answers and events can
 * be copied and moved like other C++ data. The builders point a temporary union at the caller's
 * data and let the copying constructor duplicate it, so nothing borrowed outlives the call.
 */
#include "platform/wqt/WqtMessage.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace dorv_wqt {

WqtValue::WqtValue(zv_data_type_t type, const zv_value_t &value) : type_(type) {
  if (cu_copy_value_1(type, &value, &value_) != 0) {
    type_ = ZV_UNKNOWN;
    value_ = {};
    throw std::bad_alloc();
  }
}

WqtValue::WqtValue(const WqtValue &other) : WqtValue(other.type_, other.value_) {}

WqtValue &WqtValue::operator=(const WqtValue &other) {
  // The copy is complete before the old value is released, so a bad_alloc leaves this object
  // unchanged.
  if (this != &other) *this = WqtValue(other);
  return *this;
}

WqtValue::WqtValue(WqtValue &&other) noexcept : type_(other.type_), value_(other.value_) {
  // The source must forget the pointer, or both destructors would free the same memory.
  other.type_ = ZV_UNKNOWN;
  other.value_ = {};
}

WqtValue &WqtValue::operator=(WqtValue &&other) noexcept {
  if (this != &other) {
    // Must come first: the exchange below overwrites the only pointer to the old value.
    release();
    type_ = std::exchange(other.type_, ZV_UNKNOWN);
    value_ = std::exchange(other.value_, zv_value_t{});
  }
  return *this;
}

WqtValue::~WqtValue() { release(); }

void WqtValue::release() {
  cu_free_value_1(type_, &value_);
  // Only the type is reset; value_ keeps its stale content, so a caller that lives on must
  // overwrite it, as move assignment does.
  type_ = ZV_UNKNOWN;
}

WqtValue WqtValue::of_uint32(uint32_t v) {
  zv_value_t value{};
  value.u32 = v;
  return WqtValue(ZV_UINT32, value);
}

WqtValue WqtValue::of_text(const std::string &v) {
  zv_value_t value{};
  value.text = const_cast<char *>(v.c_str());  // copied, never written
  return WqtValue(ZV_CHAR_PTR, value);
}

namespace {

// An array value of `type` whose elements `fill` writes into a borrowed array, then copied.
template <class Fill>
WqtValue arrayOf(zv_data_type_t type, uint32_t count, Fill fill) {
  // Frees the array block alone, and never the shared empty array.
  std::unique_ptr<zv_array_t, void (*)(zv_array_t *)> borrowed(cu_new_array_1(count), [](zv_array_t *a) {
    if (a != cu_ptr_empty_array_1) std::free(a);  // the elements stay the caller's
  });
  if (!borrowed) throw std::bad_alloc();
  if (count > 0) fill(borrowed->elements);
  zv_value_t value{};
  value.array = borrowed.get();
  // The deep copy is made before `borrowed` frees its block on return.
  return WqtValue(type, value);
}

}  // namespace

WqtValue WqtValue::of_uint32_array(const std::vector<uint32_t> &v) {
  return arrayOf(ZV_UINT32_ARRAY, static_cast<uint32_t>(v.size()), [&v](zv_value_t *e) {
    for (size_t i = 0; i < v.size(); ++i) e[i].u32 = v[i];
  });
}

WqtValue WqtValue::of_uint64_array(const std::vector<uint64_t> &v) {
  return arrayOf(ZV_UINT64_ARRAY, static_cast<uint32_t>(v.size()), [&v](zv_value_t *e) {
    for (size_t i = 0; i < v.size(); ++i) e[i].u64 = v[i];
  });
}

WqtValue WqtValue::of_text_array(const std::vector<std::string> &v) {
  return arrayOf(ZV_CHAR_PTR_ARRAY, static_cast<uint32_t>(v.size()), [&v](zv_value_t *e) {
    for (size_t i = 0; i < v.size(); ++i) e[i].text = const_cast<char *>(v[i].c_str());  // copied
  });
}

WqtAnswer WqtAnswer::failure(uint32_t number, std::string message) {
  WqtAnswer answer;
  // The error travels as the answer's single record, so items is not empty even on failure.
  answer.items.emplace_back();
  answer.items.back().error = {number, std::move(message)};
  return answer;
}

}  // namespace dorv_wqt
