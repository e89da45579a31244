#include "platform/wqt/WqtMessage.h"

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
  if (this != &other) *this = WqtValue(other);
  return *this;
}

WqtValue::WqtValue(WqtValue &&other) noexcept : type_(other.type_), value_(other.value_) {
  other.type_ = ZV_UNKNOWN;
  other.value_ = {};
}

WqtValue &WqtValue::operator=(WqtValue &&other) noexcept {
  if (this != &other) {
    release();
    type_ = std::exchange(other.type_, ZV_UNKNOWN);
    value_ = std::exchange(other.value_, zv_value_t{});
  }
  return *this;
}

WqtValue::~WqtValue() { release(); }

void WqtValue::release() {
  cu_free_value_1(type_, &value_);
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

WqtAnswer WqtAnswer::failure(uint32_t number, std::string message) {
  WqtAnswer answer;
  answer.items.emplace_back();
  answer.items.back().error = {number, std::move(message)};
  return answer;
}

}  // namespace dorv_wqt
