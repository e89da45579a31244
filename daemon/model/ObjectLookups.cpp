// Lookups in the directory's lists by name, handle, node id and node number, all under the
// list's mutex, so that none moves the list's enumeration cursor or meets an object that is
// being taken off the list. The name lookup reads the list's name index, which renames keep
// in step; the others walk the list.
#include <mutex>

#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

const char *nameFor(Lists list) {
  static char names[LIST_COUNT][16];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int l = 0; l < LIST_COUNT; ++l) ObjectDirectory::getListName(names[l], static_cast<Lists>(l));
  });
  return list >= 0 && list < LIST_COUNT ? names[list] : "Unknown list";
}

}  // namespace

ResBase *ObjectDirectory::findRsrcByName(Lists list, const char *name) {
  if (name == nullptr || list < 0 || list >= LIST_COUNT) return nullptr;
  TypedList &typed = lists[list];
  ResBase *found = nullptr;
  {
    dorv_base::MutexLock guard(typed.lock);
    found = typed.index.first(name);
  }
  traceInfo(2, "TOLVA::findRsrcByName() %s [%s] %s", nameFor(list), name, found ? "found" : "not found");
  return found;
}

void ObjectDirectory::renamed(ResBase *object) {
  if (object == nullptr) return;
  for (TypedList &typed : lists) {
    dorv_base::MutexLock guard(typed.lock);
    typed.index.renamed(object);
  }
}

ResBase *ObjectDirectory::findRsrcByRH(Lists list, const zv_resource_handle_t *handle) {
  if (!handle) return nullptr;
  ResBase *found =
      findFirst(list, [handle](ResBase *object) { return cu_rsrcs_are_same_1(object->getRsrcHndl(), handle) == 1; });
  traceInfo(2, "TOLVA::findRsrcByRH() %s 0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x %s", nameFor(list),
            handle->header, handle->class_id, handle->id[0], handle->id[1], handle->id[2], handle->id[3],
            found ? "found" : "not found");
  return found;
}

ResBase *ObjectDirectory::findRsrcByMgdRH(const zv_resource_handle_t *handle) {
  if (!handle) return nullptr;
  return findFirst(LISTMGDRSRC, [handle](ResBase *object) {
    const zv_resource_handle_t *managed = object->getMgdResHndl();
    return managed != nullptr && cu_rsrcs_are_same_1(managed, handle) == 1;
  });
}

Node *ObjectDirectory::findNodeByID(const unsigned long long *nodeId) {
  if (!nodeId) return nullptr;
  return static_cast<Node *>(
      findFirst(LISTNODE, [nodeId](ResBase *object) { return static_cast<Node *>(object)->getNodeID() == *nodeId; }));
}

Node *ObjectDirectory::nodeNum2nodeObj(uint32_t nodeNumber) {
  return static_cast<Node *>(findFirst(
      LISTNODE, [nodeNumber](ResBase *object) { return static_cast<Node *>(object)->getNodeNum() == nodeNumber; }));
}

std::string ObjectDirectory::nodeNum2Name(uint32_t nodeNumber) {
  std::string name;
  findFirst(LISTNODE, [nodeNumber, &name](ResBase *object) {
    if (static_cast<Node *>(object)->getNodeNum() != nodeNumber) return false;
    name = ListIndex::currentName(object).value_or("");
    return true;
  });
  return name;
}
