/*
 * Keeps one fixed table of class schemas and gives callers a reference to it. Each entry pairs a
 * class name with its list of attributes, and each attribute states its name and value type.
 */
#include "platform/hub/server/WqtPlatformClasses.h"

namespace dorv_hub {

const std::vector<dorv_wqt::WqtClassSchema> &wqtPlatformClasses() {
  // Built on the first call, which C++ makes safe between threads; later calls return the same
  // object, so references stay valid until static destruction.
  static const std::vector<dorv_wqt::WqtClassSchema> classes = {
      {"VEK.PeerNode",
       {{"Name", ZV_CHAR_PTR, {}, -1, false},
        {"NodeList", ZV_UINT32_ARRAY, {}, -1, false},
        {"NodeIDs", ZV_UINT64_ARRAY, {}, -1, false},
        {"NodeNameList", ZV_CHAR_PTR_ARRAY, {}, -1, false},
        {"DORVVersion", ZV_CHAR_PTR, {}, -1, false},
        {"ClassVersions", ZV_CHAR_PTR_ARRAY, {}, -1, false},
        {"OpState", ZV_UINT32, {}, -1, true}}},
      {"VEK.PeerDomain", {{"Name", ZV_CHAR_PTR, {}, -1, false}, {"OpQuorumState", ZV_UINT32, {}, -1, true}}},
      {"VEK.NetworkInterface",
       {{"Name", ZV_CHAR_PTR, {}, -1, false},
        {"NodeIDs", ZV_UINT64_ARRAY, {}, -1, false},
        {"IPAddress", ZV_CHAR_PTR, {}, -1, false},
        {"SubnetMask", ZV_CHAR_PTR, {}, -1, false},
        {"ResourceType", ZV_UINT32, {}, -1, false},
        {"OpState", ZV_UINT32, {}, -1, true}}},
      {"VEK.AuditLog", {{"Name", ZV_CHAR_PTR, {}, -1, false}}},
  };
  return classes;
}

}  // namespace dorv_hub
