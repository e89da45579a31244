#pragma once
// The framework's requests of the class VEK.Test, as tests build them.
#include <cstdint>

#include "Ninvel/TestClassDef.h"
#include "platform/rmf/RMRequest.h"

namespace ninvel_test {

inline dorv_rmf2v::RMRequest testRequest(dorv_rmf2v::RMRequestKind kind) {
  dorv_rmf2v::RMRequest r;
  r.kind = kind;
  r.className = vek_ninvel::TEST_CLASS_NAME;
  return r;
}
inline void addU32(dorv_rmf2v::RMRequest &r, int32_t id, uint32_t value) {
  zv_value_t v{};
  v.u32 = value;
  r.values.add(id, ZV_UINT32, v);
}
// A define of a resource named `name`, fixed on `fixedNode` when one is given.
inline dorv_rmf2v::RMRequest defineTest(const char *name, uint64_t fixedNode = 0) {
  dorv_rmf2v::RMRequest r = testRequest(dorv_rmf2v::RMRequestKind::DefineResource);
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(vek_ninvel::TA_NAME, ZV_CHAR_PTR, v);
  if (fixedNode) r.values.addU64Array(vek_ninvel::TA_NODE_IDS, {fixedNode});
  return r;
}
inline dorv_rmf2v::RMRequest onHandle(dorv_rmf2v::RMRequestKind kind, const zv_resource_handle_t &h) {
  dorv_rmf2v::RMRequest r = testRequest(kind);
  r.handles = {h};
  return r;
}

}  // namespace ninvel_test
