#pragma once
// VEK.Equivalency served by its class control point over a real registry on a lone master,
// for tests and benchmarks: defines through the class and the start-up reading of its rows.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/internal/EquivalencyRccp.h"
#include "daemon/core/testing/ClassStore.h"
#include "platform/rmf/RMAnswer.h"

template <>
inline constexpr const char *core_testing::servedName<EquivalencyRccp> = "VEK.Equivalency";

namespace core_testing {

class EquivalencyStore : public ClassStore<EquivalencyRccp> {
 public:
  // Defines an equivalency of the listed members through the class; the answers.
  std::vector<dorv_rmf2v::RMAnswer> defineListed(const std::string &name, const char *memberClass,
                                                 std::vector<zv_resource_handle_t> members) {
    dorv_rmf2v::RMAttrList values;
    zv_value_t v{};
    v.text = const_cast<char *>(name.c_str());
    values.add(EQU_NAME, ZV_CHAR_PTR, v);
    v.text = const_cast<char *>(memberClass);
    values.add(EQU_MEMBERCLASS, ZV_CHAR_PTR, v);
    // The array names the caller's handles: only its block is freed.
    zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(members.size()));
    for (size_t i = 0; i < members.size(); ++i) array->elements[i].handle = &members[i];
    v.array = array;
    values.add(EQU_MEMBERSHIP, ZV_RSRC_HANDLE_PTR_ARRAY, v);
    if (array != cu_ptr_empty_array_1) std::free(array);
    auto sink = std::make_shared<dorv_rmf2v::RMReplyCollector>();
    dorv_rmf2v::RMDefineResourceResponse response(std::make_shared<dorv_rmf2v::RMRequest>(), sink, nullptr);
    rccp->defineResource(&response, 0, values.data(), values.count());
    return sink->answers();
  }
  void load() { loadRows(*this); }
};

}  // namespace core_testing
