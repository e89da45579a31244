#include "platform/hub/server/WqtPlatformClasses.h"

namespace dorv_hub {

const std::vector<dorv_wqt::WqtClassSchema> &wqtPlatformClasses() {
  static const std::vector<dorv_wqt::WqtClassSchema> classes = {
      {"VEK.PeerNode",
       {{"Name", ZV_CHAR_PTR, {}, -1},
        {"NodeList", ZV_UINT32_ARRAY, {}, -1},
        {"NodeIDs", ZV_UINT64_ARRAY, {}, -1},
        {"NodeNameList", ZV_CHAR_PTR_ARRAY, {}, -1},
        {"DORVVersion", ZV_CHAR_PTR, {}, -1},
        {"ClassVersions", ZV_CHAR_PTR_ARRAY, {}, -1},
        {"OpState", ZV_UINT32, {}, -1}}},
      {"VEK.PeerDomain", {{"Name", ZV_CHAR_PTR, {}, -1}, {"OpQuorumState", ZV_UINT32, {}, -1}}},
      {"VEK.NetworkInterface",
       {{"Name", ZV_CHAR_PTR, {}, -1},
        {"NodeIDs", ZV_UINT64_ARRAY, {}, -1},
        {"IPAddress", ZV_CHAR_PTR, {}, -1},
        {"SubnetMask", ZV_CHAR_PTR, {}, -1},
        {"ResourceType", ZV_UINT32, {}, -1},
        {"OpState", ZV_UINT32, {}, -1}}},
      {"VEK.AuditLog", {{"Name", ZV_CHAR_PTR, {}, -1}}},
  };
  return classes;
}

}  // namespace dorv_hub
