// The automation details the engine sets on a resource's control point: seven numbers,
// with the defaults until the engine gives any.
#include <new>

#include "daemon/core/internal/ResourceRcp.h"
#include "platform/rmf/RMValues.h"

namespace {

constexpr uint32_t AUTO_DETAILS_FIELDS = 7;
constexpr uint32_t kDefaultAutoDetails[AUTO_DETAILS_FIELDS] = {16, 0, 1, 1, 1, 0, 4};

}  // namespace

// The seven numbers are built in layers, a later one overriding an earlier: the defaults, the
// value already kept, then the given values. With nothing kept and two values 8 and 1 given, the
// stored list is 8, 1, 1, 1, 1, 0, 4. Given values past the seventh are ignored.
void ResourceRcp::storeAutoDetails(int32_t attributeId, const uint32_t *values, uint32_t count) {
  uint32_t fields[AUTO_DETAILS_FIELDS];
  for (uint32_t i = 0; i < AUTO_DETAILS_FIELDS; ++i) fields[i] = kDefaultAutoDetails[i];
  rm_attribute_value_t kept{};
  if (getDynAttrValue(attributeId, kept)) {
    // A kept structure may be absent or shorter than seven elements; the positions it lacks keep
    // their defaults.
    for (uint32_t i = 0; kept.value.sd != nullptr && i < AUTO_DETAILS_FIELDS && i < kept.value.sd->element_count; ++i)
      fields[i] = kept.value.sd->elements[i].value.u32;
    cu_free_attribute_values_1(&kept, 1);
  }
  for (uint32_t i = 0; i < count && i < AUTO_DETAILS_FIELDS; ++i) fields[i] = values[i];
  dorv_rmf2v::RMSdPtr details(cu_new_sd_1(AUTO_DETAILS_FIELDS));
  if (details == nullptr) throw std::bad_alloc();
  for (uint32_t i = 0; i < AUTO_DETAILS_FIELDS; ++i) {
    details->elements[i].data_type = ZV_UINT32;
    details->elements[i].value.u32 = fields[i];
  }
  zv_value_t value{};
  value.sd = details.get();
  setDynAttrValue(attributeId, value);
}
