/*
 * Builds the node's identity from environment variables, treating an unset variable like an empty
 * one.
 */
#include "platform/rmf/RMNodeInfo.h"

#include <cstdlib>
#include <sstream>

#include "platform/hubclient/HubEnv.h"

namespace dorv_rmf2v {
namespace {
std::string env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}
// The whole text must be a number in the given base: in base 10 "12" gives 12, while "12x" and an
// empty text give 0.
uint64_t number(const std::string &text, int base) {
  if (text.empty()) return 0;
  char *end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, base);
  return (end && *end == '\0') ? value : 0;
}
}  // namespace

RMNodeInfo RMNodeInfo::fromEnvironment() {
  RMNodeInfo info;
  info.nodeId = number(env(dorv_hub::NODE_ID_ENV), 16);
  info.nodeNumber = static_cast<uint32_t>(number(env(dorv_hub::NODE_NUMBER_ENV), 10));
  info.nodeName = env(dorv_hub::NODE_NAME_ENV);
  info.clusterName = env(dorv_hub::CLUSTER_NAME_ENV);
  std::stringstream ids(env(dorv_hub::DOMAIN_NODES_ENV));
  // Entries that are empty or malformed parse to 0 and are left out, so "a,,b" in base 16 gives
  // the two ids 10 and 11.
  for (std::string id; std::getline(ids, id, ',');)
    if (uint64_t nodeId = number(id, 16)) info.domainNodeIds.push_back(nodeId);
  return info;
}

}  // namespace dorv_rmf2v
