#pragma once
// A class's Subscription as a change gives it and as its row stores it: one subscriber whose
// event filter carries the init bit (bit 0) that only the model object keeps.
#include <cstdint>
#include <vector>

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMValues.h"

namespace subscription_test {

// Adds a Subscription of one subscriber with its event filter.
inline void addSubscription(dorv_rmf2v::RMAttrList &values, int32_t id, uint64_t filter) {
  zv_array_t *subscriptions = cu_new_array_1(1);
  zv_value_t bits{};
  bits.u64 = filter;
  subscriptions->elements[0].sd =
      dorv_rmf2v::RMMakeSdImm(3, {dorv_rmf2v::RMImmText("WQT"), dorv_rmf2v::RMImmU32(1), {ZV_UINT64, bits}});
  zv_value_t v{};
  v.array = subscriptions;
  values.add(id, ZV_SD_PTR_ARRAY, v);
  cu_free_array_1(ZV_SD_PTR_ARRAY, subscriptions);
}

// The event filters of the subscriptions the row stores, in order.
inline std::vector<uint64_t> storedFilters(dorv_rmf2v::RMRccp &rccp, const zv_resource_handle_t &handle, int32_t id) {
  std::vector<uint64_t> filters;
  rm_attribute_value_t stored{};
  if (!rccp.getAttributeValue(&handle, id, stored)) return filters;
  if (const zv_array_t *array = stored.value.array)
    for (uint32_t i = 0; i < array->element_count; ++i) filters.push_back(array->elements[i].sd->elements[2].value.u64);
  cu_free_attribute_values_1(&stored, 1);
  return filters;
}

}  // namespace subscription_test
