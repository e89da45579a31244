/*
 * Holds what has been accepted during a configuration replacement: one map of records per kind and
 * one list of peer handles per kind, all guarded by its_Lock. A definition is first put through
 * its replace_verify check, which returns null or an error and stores nothing, and is then stored
 * with save. The checks take the lock only for the length of a lookup, so save tests the name
 * again and its result is the final word. The two rmv methods empty the maps or lists under the
 * lock and then hand each handle to the owner with the lock released.
 */
#include "daemon/peer/ReplaceRecords.h"

#include <utility>

#include "daemon/support/HandleText.h"
#include "daemon/support/OmbrelMessages.h"

namespace {

// Message numbers of the checks; each is also the error code.
constexpr int MSG_GROUP_NAME_TAKEN = 31;          // 3174-050
constexpr int MSG_GROUP_NOT_DEFINED = 52;         // 3174-104
constexpr int MSG_SOURCE_NOT_MANAGED = 71;        // 3174-150
constexpr int MSG_RELATIONSHIP_NAME_TAKEN = 73;   // 3174-152
constexpr int MSG_RELATIONSHIP_VALUE_ZERO = 75;   // 3174-154
constexpr int MSG_UNKNOWN_CLASS_ID = 6;           // 3174-006
constexpr int MSG_EQU_NAME_TAKEN = 83;            // 3174-200
constexpr int MSG_EQU_MEMBERS_AND_SELECT = 84;    // 3174-201
constexpr int MSG_EQU_OTHER_CLASS = 88;           // 3174-205
constexpr int MSG_EQU_DUPLICATE = 89;             // 3174-206
constexpr int MSG_EQU_CLASS_IDS = 90;             // 3174-207
constexpr int MSG_EQU_SELECT_NEEDS_CLASS = 91;    // 3174-208
constexpr int MSG_EQU_NO_CLASS = 92;              // 3174-209
constexpr int MSG_EQU_CLASS_INVALID = 93;         // 3174-210
constexpr int MSG_EQU_SELECT_POLICY = 98;         // 3174-215
constexpr int MSG_EQU_MINIMUM = 99;               // 3174-216
constexpr int MSG_EQU_NO_MEMBER = 100;            // 3174-217
constexpr uint32_t MAX_MINIMUM = 100;
constexpr uint32_t POLICY_ANY = 0;

// The function name is fixed and the line is the one inside this helper, so it suits only
// replace_verifyEQ, and the message number is what tells one failed check from another.
template <class... Inserts>
cu_error_t *checkError(int message, Inserts... inserts) {
  return pkgError(message, message, "ReplaceRecords::replace_verifyEQ", __LINE__, __FILE__, nullptr, inserts...);
}

uint16_t classOf(const zv_value_t &member) { return cu_get_resource_class_id_1(member.handle); }

// Null and "" both count as not supplied here, unlike in taken, where "" is looked up like other
// names.
bool given(const char *name) { return name != nullptr && *name != '\0'; }

}  // namespace

void ReplaceRecords::setRcpOwner(ReplaceRcpOwner *owner) {
  dorv_base::MutexLock lock(its_Lock);
  its_Owner = owner;
}

bool ReplaceRecords::save(MapEntity kind, ReplaceInfo info) {
  dorv_base::MutexLock lock(its_Lock);
  // The key is copied out first because info itself is moved into the map in the next statement.
  // An existing record of that name is left as it was, since emplace does not overwrite.
  std::string name = info.name;
  return mapReplace[kind].emplace(std::move(name), std::move(info)).second;
}

// A null out makes this a plain existence test; when nothing is found, out is left untouched. The
// copy is made under the lock, so the caller can use it after the map has changed.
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
  // An empty name is a name too: a record may be held under it.
  return name != nullptr && findReplaceInfoMap(kind, name, nullptr);
}

// The first failing check decides the error: name, minimum, member class, then either the member
// list or the select string. Policy is looked at only for a select string. A minimum of 0 or 101
// is refused, while 1 and 100 pass.
cu_error_t *ReplaceRecords::replace_verifyEQ(EquivalencyClasses &classes, const char *name, const char *memberClass,
                                             const zv_array_t *members, const char *selectString, uint32_t policy,
                                             uint32_t minimum) {
  if (taken(EQMAP, name)) return checkError(MSG_EQU_NAME_TAKEN, name);
  if (minimum == 0 || minimum > MAX_MINIMUM) return checkError(MSG_EQU_MINIMUM);
  const bool hasMembers = members != nullptr && members->element_count > 0, hasSelect = given(selectString);
  // Stays 0 unless a member class was given, so later code may use it only behind
  // given(memberClass).
  uint16_t namedClass = 0;
  if (given(memberClass)) {
    if (!classes.classNamed(memberClass, namedClass)) return checkError(MSG_EQU_NO_CLASS, memberClass);
    if (!classes.memberClassAllowed(namedClass)) return checkError(MSG_EQU_CLASS_INVALID, memberClass);
  }
  if (hasMembers) {
    if (hasSelect) return checkError(MSG_EQU_MEMBERS_AND_SELECT);
    // The first member sets the class that the others must share, so a named member class is
    // optional with a member list. Members of classes 5, 5 and 7 fail at the third one, with 7 and
    // 5 as the inserts.
    const uint16_t first = classOf(members->elements[0]);
    if (!classes.knownClass(first)) return checkError(MSG_UNKNOWN_CLASS_ID, static_cast<int>(first));
    for (uint32_t i = 1; i < members->element_count; ++i)
      if (classOf(members->elements[i]) != first)
        return checkError(MSG_EQU_CLASS_IDS, static_cast<int>(classOf(members->elements[i])), static_cast<int>(first));
    // Each pair is compared once, because j starts after i: four members take six comparisons. The
    // text made by handleText lasts until the whole return expression is done, so its pointer is
    // good throughout the checkError call.
    for (uint32_t i = 0; i < members->element_count; ++i)
      for (uint32_t j = i + 1; j < members->element_count; ++j)
        if (cu_rsrcs_are_same_1(members->elements[i].handle, members->elements[j].handle))
          return checkError(MSG_EQU_DUPLICATE, handleText(*members->elements[j].handle).c_str());
    if (given(memberClass) && namedClass != first) return checkError(MSG_EQU_OTHER_CLASS);
    return nullptr;
  }
  // Reached only without members, so there is no member to take the class from and it has to be
  // named.
  if (hasSelect) {
    if (policy != POLICY_ANY) return checkError(MSG_EQU_SELECT_POLICY);
    if (!given(memberClass)) return checkError(MSG_EQU_SELECT_NEEDS_CLASS);
    return nullptr;
  }
  return checkError(MSG_EQU_NO_MEMBER);
}

cu_error_t *ReplaceRecords::replace_verifyRG(const char *name) {
  if (taken(RGMAP, name))
    return pkgError(MSG_GROUP_NAME_TAKEN, MSG_GROUP_NAME_TAKEN, __func__, __LINE__, __FILE__, nullptr, name);
  return nullptr;
}

// A null or empty group name passes as "no group". Otherwise the group must already be in the
// records, so groups have to be saved before the members that name them are checked.
cu_error_t *ReplaceRecords::replace_verifyMR(const char *groupName) {
  if (given(groupName) && !findReplaceInfoMap(RGMAP, groupName, nullptr))
    return pkgError(MSG_GROUP_NOT_DEFINED, MSG_GROUP_NOT_DEFINED, __func__, __LINE__, __FILE__, nullptr, groupName);
  return nullptr;
}

// The value is tested before the name and the source last, so a call wrong in several ways reports
// the zero value first.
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

// Swapping the maps into locals keeps the locked part short and lets dropRcp run without its_Lock,
// so it may call back into this object. Kinds are dropped in enum order, equivalencies first and
// relationships last, and by name within a kind.
void ReplaceRecords::rmvReplaceInfo() {
  std::map<std::string, ReplaceInfo> records[MAP_ENTITIES];
  ReplaceRcpOwner *owner = nullptr;
  {
    dorv_base::MutexLock lock(its_Lock);
    owner = its_Owner;
    for (int kind = 0; kind < MAP_ENTITIES; ++kind) records[kind].swap(mapReplace[kind]);
  }
  // Without an owner the records are still forgotten, as the local maps are destroyed on return.
  if (owner == nullptr) return;
  for (int kind = 0; kind < MAP_ENTITIES; ++kind)
    for (const auto &entry : records[kind]) owner->dropRcp(static_cast<MapEntity>(kind), entry.second.rh);
}

void ReplaceRecords::savePeerRcp(MapEntity kind, const zv_resource_handle_t &handle) {
  // A kind outside the enum is ignored without notice, since it would index past the array.
  if (kind < EQMAP || kind > RLMAP) return;
  dorv_base::MutexLock lock(its_Lock);
  // Duplicates are not filtered: a handle saved twice counts twice in peerRcpCount and is dropped
  // twice.
  listPeerRcp[kind].push_back(handle);
}

size_t ReplaceRecords::peerRcpCount() {
  dorv_base::MutexLock lock(its_Lock);
  size_t total = 0;
  for (const auto &list : listPeerRcp) total += list.size();
  return total;
}

// Works like rmvReplaceInfo, but within a kind the handles go in the order they were saved.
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
