// The central object's class maps, the handles known to be gone and the texts of quorum
// types and states.
#include <cstdio>

#include "daemon/core/TOLVA.h"
#include "daemon/support/OmbrelTrace.h"

// emplace does not replace an entry that is already there, so a second insert for the same id
// leaves the first ClassInfo in place.
void TOLVA::mapInsert(uint16_t classId, ClassInfo *info) {
  Zel_Lock lock(mapLock);
  mapClass.emplace(classId, info);
}

void TOLVA::mapInsert(const char *className, ClassInfo *info) {
  if (!className) return;
  Zel_Lock lock(mapLock);
  mapName.emplace(className, info);
}

// The lock covers the lookup only. The pointer is used after it is released, so the ClassInfo must
// stay alive without it; null means an unknown id.
ClassInfo *TOLVA::getClsInfo(uint16_t classId) {
  Zel_Lock lock(mapLock);
  auto it = mapClass.find(classId);
  return it == mapClass.end() ? nullptr : it->second;
}

ClassInfo *TOLVA::findClassByName(const char *className) {
  if (!className) return nullptr;
  Zel_Lock lock(mapLock);
  auto it = mapName.find(className);
  return it == mapName.end() ? nullptr : it->second;
}

void TOLVA::setHasClsInfo(bool has) {
  Zel_Lock lock(mapLock);
  hasClsInfo = has;
}

bool TOLVA::getHasClsInfo() {
  Zel_Lock lock(mapLock);
  return hasClsInfo;
}

void TOLVA::addToNotExist(const zv_resource_handle_t &handle) {
  {
    // The inner block ends before the trace, so the lock is not held while tracing. A handle added
    // twice is stored twice, which does not change the answer of doesNotExist.
    std::lock_guard<std::mutex> lock(notExistLock);
    notExistRH.push_back(handle);
  }
  traceInfo(1, "TOLVA::addToNotExist() 0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x", handle.header, handle.class_id,
            handle.id[0], handle.id[1], handle.id[2], handle.id[3]);
}

bool TOLVA::doesNotExist(const zv_resource_handle_t &handle) {
  bool gone = false;
  {
    std::lock_guard<std::mutex> lock(notExistLock);
    for (const zv_resource_handle_t &known : notExistRH)
      if (cu_rsrcs_are_same_1(&known, &handle)) {
        gone = true;
        break;
      }
  }
  traceInfo(2, "TOLVA::doesNotExist() = %d", gone);
  return gone;
}

bool TOLVA::isAFixedRsrc(const zv_resource_handle_t *handle) { return handle && (handle->header & ZV_RH_FIXED) != 0; }

namespace {

std::string unknownText(uint32_t value) {
  char text[50];
  // The cast makes large values print as negative: 7 gives "UNKNOWN [7]", 4294967295 gives
  // "UNKNOWN [-1]".
  std::snprintf(text, sizeof text, "UNKNOWN [%d]", static_cast<int>(value));
  return text;
}

}  // namespace

std::string TOLVA::getQuorumTypeStr(uint32_t type) {
  static const char *const names[] = {"NORMAL_MODE", "QUICK_STARTUP_MODE", "QUARN_MODE", "VELPO_MODE"};
  // The value is the index, so names and bound must change together: 2 gives "QUARN_MODE", 4 falls
  // to "UNKNOWN [4]".
  return type < 4 ? names[type] : unknownText(type);
}

std::string TOLVA::getQuorumState(uint32_t state) {
  static const char *const names[] = {"HAS_QUORUM", "PENDING_QUORUM", "NO_QUORUM"};
  // The same scheme with three names: 2 gives "NO_QUORUM", 3 gives "UNKNOWN [3]".
  return state < 3 ? names[state] : unknownText(state);
}
