// The directory's class maps and the handles known to be gone.
#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/OmbrelTrace.h"

// emplace keeps an entry that is already there, so a second insert for the same class id changes
// nothing. The insert by name works the same way.
void ObjectDirectory::mapInsert(uint16_t classId, ClassInfo *info) {
  Zel_Lock lock(mapLock);
  mapClass.emplace(classId, info);
}

void ObjectDirectory::mapInsert(const char *className, ClassInfo *info) {
  if (!className) return;
  Zel_Lock lock(mapLock);
  mapName.emplace(className, info);
}

ClassInfo *ObjectDirectory::getClsInfo(uint16_t classId) {
  Zel_Lock lock(mapLock);
  auto it = mapClass.find(classId);
  return it == mapClass.end() ? nullptr : it->second;
}

ClassInfo *ObjectDirectory::findClassByName(const char *className) {
  if (!className) return nullptr;
  Zel_Lock lock(mapLock);
  auto it = mapName.find(className);
  return it == mapName.end() ? nullptr : it->second;
}

// The flag shares mapLock with the maps but is set on its own; mapInsert does not touch it.
void ObjectDirectory::setHasClsInfo(bool has) {
  Zel_Lock lock(mapLock);
  hasClsInfo = has;
}

bool ObjectDirectory::getHasClsInfo() {
  Zel_Lock lock(mapLock);
  return hasClsInfo;
}

void ObjectDirectory::addToNotExist(const zv_resource_handle_t &handle) {
  {
    // The inner scope ends the lock before the trace is written. A handle added twice is stored
    // twice, which only lengthens the walk in doesNotExist.
    dorv_base::MutexLock lock(notExistLock);
    notExistRH.push_back(handle);
  }
  traceInfo(1, "TOLVA::addToNotExist() 0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x", handle.header, handle.class_id,
            handle.id[0], handle.id[1], handle.id[2], handle.id[3]);
}

bool ObjectDirectory::doesNotExist(const zv_resource_handle_t &handle) {
  bool gone = false;
  {
    dorv_base::MutexLock lock(notExistLock);
    // Handles are compared by cu_rsrcs_are_same_1 one after the other, and the first match ends
    // the walk.
    for (const zv_resource_handle_t &known : notExistRH)
      if (cu_rsrcs_are_same_1(&known, &handle)) {
        gone = true;
        break;
      }
  }
  traceInfo(2, "TOLVA::doesNotExist() = %d", gone);
  return gone;
}

// A null handle counts as not fixed.
bool ObjectDirectory::isAFixedRsrc(const zv_resource_handle_t *handle) { return handle && (handle->header & ZV_RH_FIXED) != 0; }
