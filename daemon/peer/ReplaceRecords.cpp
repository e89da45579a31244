#include "daemon/peer/ReplaceRecords.h"

#include <utility>

#include "daemon/support/OmbrelMessages.h"

namespace {

// Message numbers of the checks; each is also the error code.
constexpr int MSG_GROUP_NAME_TAKEN = 31;          // 3174-050
constexpr int MSG_GROUP_NOT_DEFINED = 52;         // 3174-104
constexpr int MSG_SOURCE_NOT_MANAGED = 71;        // 3174-150
constexpr int MSG_RELATIONSHIP_NAME_TAKEN = 73;   // 3174-152
constexpr int MSG_RELATIONSHIP_VALUE_ZERO = 75;   // 3174-154

bool given(const char *name) { return name != nullptr && *name != '\0'; }

}  // namespace

void ReplaceRecords::setRcpOwner(ReplaceRcpOwner *owner) {
  dorv_base::MutexLock lock(its_Lock);
  its_Owner = owner;
}

bool ReplaceRecords::save(MapEntity kind, ReplaceInfo info) {
  dorv_base::MutexLock lock(its_Lock);
  std::string name = info.name;
  return mapReplace[kind].emplace(std::move(name), std::move(info)).second;
}

bool ReplaceRecords::findReplaceInfoMap(MapEntity kind, const std::string &name, ReplaceInfo *out) {
  dorv_base::MutexLock lock(its_Lock);
  auto found = mapReplace[kind].find(name);
  if (found == mapReplace[kind].end()) return false;
  if (out != nullptr) *out = found->second;
  return true;
}

std::vector<ReplaceInfo> ReplaceRecords::enumReplaceInfoMap(MapEntity kind) {
  dorv_base::MutexLock lock(its_Lock);
  std::vector<ReplaceInfo> out;
  for (const auto &entry : mapReplace[kind]) out.push_back(entry.second);
  return out;
}

size_t ReplaceRecords::count(MapEntity kind) {
  dorv_base::MutexLock lock(its_Lock);
  return mapReplace[kind].size();
}

bool ReplaceRecords::taken(MapEntity kind, const char *name) {
  return given(name) && findReplaceInfoMap(kind, name, nullptr);
}

cu_error_t *ReplaceRecords::replace_verifyRG(const char *name) {
  if (taken(RGMAP, name))
    return pkgError(MSG_GROUP_NAME_TAKEN, MSG_GROUP_NAME_TAKEN, __func__, __LINE__, __FILE__, nullptr, name);
  return nullptr;
}

cu_error_t *ReplaceRecords::replace_verifyMR(const char *groupName) {
  if (given(groupName) && !findReplaceInfoMap(RGMAP, groupName, nullptr))
    return pkgError(MSG_GROUP_NOT_DEFINED, MSG_GROUP_NOT_DEFINED, __func__, __LINE__, __FILE__, nullptr, groupName);
  return nullptr;
}

cu_error_t *ReplaceRecords::replace_verifyMRel(const zv_resource_handle_t *source, uint32_t relationship,
                                               const char *name) {
  if (relationship == 0)
    return pkgError(MSG_RELATIONSHIP_VALUE_ZERO, MSG_RELATIONSHIP_VALUE_ZERO, __func__, __LINE__, __FILE__, nullptr);
  if (taken(RLMAP, name))
    return pkgError(MSG_RELATIONSHIP_NAME_TAKEN, MSG_RELATIONSHIP_NAME_TAKEN, __func__, __LINE__, __FILE__, nullptr,
                    name);
  if (source == nullptr)
    return pkgError(MSG_SOURCE_NOT_MANAGED, MSG_SOURCE_NOT_MANAGED, __func__, __LINE__, __FILE__, nullptr);
  return nullptr;
}

void ReplaceRecords::rmvReplaceInfo() {
  std::map<std::string, ReplaceInfo> records[MAP_ENTITIES];
  ReplaceRcpOwner *owner = nullptr;
  {
    dorv_base::MutexLock lock(its_Lock);
    owner = its_Owner;
    for (int kind = 0; kind < MAP_ENTITIES; ++kind) records[kind].swap(mapReplace[kind]);
  }
  if (owner == nullptr) return;
  for (int kind = 0; kind < MAP_ENTITIES; ++kind)
    for (const auto &entry : records[kind]) owner->dropRcp(static_cast<MapEntity>(kind), entry.second.rh);
}

void ReplaceRecords::savePeerRcp(MapEntity kind, const zv_resource_handle_t &handle) {
  if (kind < EQMAP || kind > RLMAP) return;
  dorv_base::MutexLock lock(its_Lock);
  listPeerRcp[kind].push_back(handle);
}

size_t ReplaceRecords::peerRcpCount() {
  dorv_base::MutexLock lock(its_Lock);
  size_t total = 0;
  for (const auto &list : listPeerRcp) total += list.size();
  return total;
}

void ReplaceRecords::rmvPeerRcps() {
  std::vector<zv_resource_handle_t> lists[MAP_ENTITIES];
  ReplaceRcpOwner *owner = nullptr;
  {
    dorv_base::MutexLock lock(its_Lock);
    owner = its_Owner;
    for (int kind = 0; kind < MAP_ENTITIES; ++kind) lists[kind].swap(listPeerRcp[kind]);
  }
  if (owner == nullptr) return;
  for (int kind = 0; kind < MAP_ENTITIES; ++kind)
    for (const zv_resource_handle_t &handle : lists[kind]) owner->dropRcp(static_cast<MapEntity>(kind), handle);
}
