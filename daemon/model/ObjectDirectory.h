#pragma once
// The directory of the daemon's model: the typed object lists every model object registers
// in, the lookups by name, handle, node id and node number, the maps of resource classes
// by id and by name, and the handles known to be gone. The central object owns one and
// offers its operations under its own names.
//
// Thread safety. Each object list has its own mutex; lookups walk a list under its mutex
// and never touch the list's enumeration cursor, which serves one user at a time. Each list
// keeps an index of its objects' places and names under the same mutex, which reads an
// object's name (under the object's lock) only when a lookup by name needs it; a renamed
// object tells the directory (`renamed`) once it holds its new name, with no model object's
// lock held. The class maps share one mutex, the gone handles another.
#include <array>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "daemon/model/ListIndex.h"
#include "daemon/support/Zel_Mutex.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/ThreadSafety.h"

class ClassInfo;
class Node;
class ResBase;

// Index of the directory's typed object lists.
enum Lists : int {
  LISTCLASS = 0,
  LISTRSRC = 1,
  LISTNODE = 2,        // Node objects
  LISTROOT = 3,        // Root objects (trees)
  LISTRG = 4,          // RG objects
  LISTMGDRSRC = 5,     // managed resources (Resource)
  LISTMGDREL = 6,      // ManagedRelationship objects
  LISTEQU = 7,         // Equivalency objects
  LISTINVALID = 8,     // managed resources found invalid while the configuration is read
  LISTTOLVACNTRL = 9,
  LISTTEMPRSRC = 10,   // temporary resources made for replicated requests
  NUMBERLISTS = 10,
};
inline constexpr int LIST_COUNT = NUMBERLISTS + 1;

class ObjectDirectory {
 public:
  using ObjectList = std::list<ResBase *>;
  using ListPos = ObjectList::iterator;

  ObjectDirectory();
  ObjectDirectory(const ObjectDirectory &) = delete;
  ObjectDirectory &operator=(const ObjectDirectory &) = delete;

  // ---- Object lists (one mutex each) ----
  void enqueue(Lists list, ResBase *object);
  // Takes the first object off the list into `object` (null when empty).
  void dequeue(Lists list, ResBase *&object);
  // Enumeration with the list's one cursor, for a single user of the list at a time: the
  // cursor never points at an erased entry. With `erase` the object returned is removed.
  ResBase *getFirst(Lists list, bool erase);
  ResBase *getNext(Lists list, bool erase);
  ResBase *enumerate(bool restart, Lists list, bool erase);
  // The position of the last object (constructors keep it as their place in the list) and
  // the last object; meaningful right after enqueue.
  ListPos lastElmt(Lists list);
  ResBase *lastElmtBase(Lists list);
  int getCount(Lists list);
  // `position` must still be in the list (a place kept from lastElmt).
  void eraseThis(Lists list, ListPos position);
  // Removes every occurrence of the object.
  void removeThis(Lists list, ResBase *object);
  // Copies the list under its mutex (the caller takes references where it needs them).
  std::vector<ResBase *> snapshot(Lists list);
  static const char *getListName(char *buffer, Lists list);

  // ---- Lookups: the first match in list order, or null ----
  // By exact name, through the lists' name index.
  ResBase *findRsrcByName(Lists list, const char *name);
  // The object's name changed: every list that holds it finds it by its name now.
  void renamed(ResBase *object);
  ResBase *findRsrcByRH(Lists list, const zv_resource_handle_t *handle);
  // The managed resource of LISTMGDRSRC that stands for the handle's managed resource.
  ResBase *findRsrcByMgdRH(const zv_resource_handle_t *handle);
  Node *findNodeByID(const unsigned long long *nodeId);
  Node *nodeNum2nodeObj(uint32_t nodeNumber);
  // A copy of the node's name; "" when no node has that number.
  std::string nodeNum2Name(uint32_t nodeNumber);
  // The first object of the list for which `match` holds, walking under the list's mutex;
  // `match` must not take a list mutex.
  ResBase *findFirst(Lists list, const std::function<bool(ResBase *)> &match);

  // ---- Class maps ----
  void mapInsert(uint16_t classId, ClassInfo *info);
  void mapInsert(const char *className, ClassInfo *info);
  ClassInfo *getClsInfo(uint16_t classId);
  ClassInfo *findClassByName(const char *className);
  void setHasClsInfo(bool has);
  bool getHasClsInfo();

  // ---- Handles known to be gone ----
  void addToNotExist(const zv_resource_handle_t &handle);
  bool doesNotExist(const zv_resource_handle_t &handle);
  static bool isAFixedRsrc(const zv_resource_handle_t *handle);

 private:
  // One typed list: its objects and its enumeration cursor under its own mutex.
  struct TypedList {
    TypedList() : cursor(objects.end()), index(true) {}
    // Moves the cursor off `position` before it is erased.
    void protectCursor(ListPos position) REQUIRES(lock) {
      if (cursor == position) ++cursor;
    }
    dorv_base::AnnotatedMutex lock;
    ObjectList objects GUARDED_BY(lock);
    ListPos cursor GUARDED_BY(lock);
    // Appends `object` to the list and its index.
    void append(ResBase *object) REQUIRES(lock);
    // Erases the entry at `position` (in the list) from the list and its index, keeping the
    // cursor off it; the position after it.
    ListPos erase(ListPos position) REQUIRES(lock);
    ListIndex index GUARDED_BY(lock);
  };

  std::array<TypedList, LIST_COUNT> lists;

  mutable Zel_Mutex mapLock;
  std::map<uint16_t, ClassInfo *> mapClass GUARDED_BY(mapLock);
  std::map<std::string, ClassInfo *> mapName GUARDED_BY(mapLock);
  bool hasClsInfo GUARDED_BY(mapLock) = false;

  dorv_base::AnnotatedMutex notExistLock;
  std::vector<zv_resource_handle_t> notExistRH GUARDED_BY(notExistLock);
};
