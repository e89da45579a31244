/*
 * Describes the classes the platform offers itself as fixed tables, held in function-local statics
 * that are built on first use. WqtPlatformView defines the schemas in its evaluator and answers
 * definition queries from them, so the attribute names and types here must match the values it
 * fills in.
 */
#include "platform/dorvd/internal/WqtPlatformClasses.h"

#include <algorithm>

namespace dorv_hub {

// Each attribute gives its name, type, structured fields, id and whether it is dynamic. The id -1
// makes attributeDefinitions number by position, so reordering entries changes the numbers clients
// see.
const std::vector<dorv_wqt::WqtClassSchema> &wqtPlatformClasses() {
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

const std::vector<const char *> &wqtSystemClasses() {
  static const std::vector<const char *> classes = {
      "VEK.TOLVAControl", "VEK.ResourceGroup", "VEK.ManagedResource", "VEK.ManagedRelationship",
      "VEK.Equivalency",  "VEK.Application",   "VEK.ServiceIP",       "VEK.Test",
  };
  return classes;
}

uint32_t wqtClassProperties(const std::string &className, const dorv_wqt::WqtClassSchema *served) {
  if (className == "VEK.PeerNode" || className == "VEK.NetworkInterface") return MC_RSRC_CLASS_MTYPE_SUBDIVIDED;
  if (className == "VEK.PeerDomain") return MC_RSRC_CLASS_MTYPE_GLOBALIZED;
  if (className == "VEK.AuditLog") return MC_RSRC_CLASS_MTYPE_CENTRALIZED;
  // Classes handled above have fixed properties; the rest have a control interface and support
  // moves only with a dynamic MoveState attribute. A null schema means no moves.
  const bool moves = served != nullptr && std::any_of(served->attrs.begin(), served->attrs.end(), [](const auto &a) {
                       return a.dynamic && a.name == "MoveState";
                     });
  return MC_RSRC_CLASS_HAS_CTRL_INTERFACE | (moves ? uint32_t{MC_RSRC_CLASS_SUPPORTS_MOVE} : 0u);
}

}  // namespace dorv_hub
