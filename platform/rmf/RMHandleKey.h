#pragma once
// A map key for a resource handle: its class id and four words, which name the resource
// (the header takes no part, as in cu_rsrcs_are_same_1).
#include <array>
#include <cstdint>

#include "platform/base/ResourceHandle.h"

namespace dorv_rmf2v {

using RMHandleKey = std::array<uint32_t, 5>;

inline RMHandleKey RMKeyOf(const zv_resource_handle_t &handle) {
  return {handle.class_id, handle.id[0], handle.id[1], handle.id[2], handle.id[3]};
}

}  // namespace dorv_rmf2v
