/*
 * Keeps a tree of directories in step with two root indexes keyed by interned path handles.
 * Adding, pattern matching and removal by path go through drillDown, which cuts the path into
 * parts and lets a walker act on each; lookups build the full text and probe an index. Membership
 * is recorded twice, in a directory's list and in a root index, so a change must touch both while
 * the element still reports its path. Pruning deletes emptied directories, so a pointer to one may
 * not outlive a removal.
 */
#pragma once
// Member definitions of ZelHNS; included by ZelHNS.h only.
#include <functional>

#define ZEL_HNS_TEMPLATE template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
#define ZEL_HNS ZelHNS<Obj, Part, A, B, C, D>

// ---- Dir ----------------------------------------------------------------------------

ZEL_HNS_TEMPLATE
ZEL_HNS::Dir::Dir(RootDir *root, Dir *parent, ZelImmStr::Handle *path)
    : iv_pRoot(root), iv_pParent(parent), iv_strPath(path) {}

// The subtree goes first: sub-directories leave the same index in their own destructors, and this
// directory's entry keeps that index from being dropped under them. The entry is found through
// iv_strPath, a member still alive in this body. For the root, ~RootDir has already emptied both
// lists, so clear does nothing here and the index pointers, gone by then, are not read.
ZEL_HNS_TEMPLATE
ZEL_HNS::Dir::~Dir() {
  clear();
  if (iv_pParent != nullptr) {
    iv_pRoot->iv_pGlobalCollOfDirs->remove(this);
    iv_pRoot->dropEmptyIndexes();
  }
}

// Both loops take the first element until none is left, so they end only because takeOut unlinks
// the object and deleting a sub-directory takes it off iv_collOfDirs.
ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::clear() {
  if (!iv_collOfObjs.isEmpty()) {
    while (Object *object = iv_collOfObjs.getFirstElement()) takeOut(object);
    iv_pRoot->dropEmptyIndexes();
  }
  while (Dir *sub = iv_collOfDirs.getFirstElement()) delete sub;
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::compareHandles(const ZelImmStr::Handle *key, const ZelImmStr::Handle *handle) {
  // std::less orders even pointers to unrelated objects consistently, which the built-in < does
  // not promise and the sorted indexes depend on.
  const std::less<const ZelImmStr::Handle *> before;
  return before(key, handle) ? -1 : (before(handle, key) ? 1 : 0);
}

// Unlinks the object from this directory and the object index, then tells it: the index
// finds it by the path it still reports.
ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::takeOut(Object *object) {
  iv_collOfObjs.remove(object);
  // No null test is needed: the index is dropped only when empty, and it still holds this object.
  iv_pRoot->iv_pGlobalCollOfObjs->remove(object);
  object->removedFromHNS();
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Dir *ZEL_HNS::Dir::add(const char *path, Object *object) {
  DDFadd walker(this, path, object);
  walker.drillDown();
  return walker.getDir();
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Dir *ZEL_HNS::Dir::add(const char *path, Object *object, Object *&existing) {
  existing = locate(path);
  return existing != nullptr ? nullptr : add(path, object);
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::remove(const char *path) {
  DDFremove walker(this, path);
  walker.drillDown();
  return walker.getDir() != nullptr ? 1 : 0;
}

// For directory "a" and the name "b/c" this probes for "a/b/c". A handle alone does not prove that
// something has that path, as the text may be interned for another use; the index search decides.
ZEL_HNS_TEMPLATE
ZelImmStr::Handle *ZEL_HNS::Dir::locatePath(const char *name) const {
  IString path;
  buildPath(path).append(name == nullptr ? "" : name);
  return dictionary().locateHandle(path);
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Object *ZEL_HNS::Dir::locate(const char *name) const {
  return iv_pRoot->iv_pGlobalCollOfObjs == nullptr ? nullptr : locate(locatePath(name));
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Object *ZEL_HNS::Dir::locate(ZelImmStr::Handle *handle) const {
  return iv_pRoot->findObject(handle);
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Dir *ZEL_HNS::Dir::locateDir(const char *name) const {
  return iv_pRoot->iv_pGlobalCollOfDirs == nullptr ? nullptr : locateDir(locatePath(name));
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Dir *ZEL_HNS::Dir::locateDir(ZelImmStr::Handle *handle) const {
  return iv_pRoot->findDir(handle);
}

ZEL_HNS_TEMPLATE
unsigned ZEL_HNS::Dir::find(ResultSet &set, const char *pattern, int fAdd) const {
  DDFfind walker(const_cast<Dir *>(this), pattern, set, fAdd);
  walker.drillDown();
  return walker.getResult();
}

// A 0 from the function passes up through each level of the recursion and so stops the whole walk,
// not just one directory.
ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::allObjectsDo(IterateObjectsFunc func, void *param, int fNoSubDirs) {
  typename ZelListFor<Dir, Object>::Cursor objects(iv_collOfObjs);
  for (objects.setToFirst(); objects.isValid(); objects.setToNext())
    if (func(objects.element(), param) == 0) return 0;
  if (fNoSubDirs != 0) return 1;
  typename ZelListFor<Dir, Dir>::Cursor dirs(iv_collOfDirs);
  for (dirs.setToFirst(); dirs.isValid(); dirs.setToNext())
    if (dirs.element()->allObjectsDo(func, param, 0) == 0) return 0;
  return 1;
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::allSubDirsDo(IterateSubDirsFunc func, void *param, int fNoSubDirs) {
  typename ZelListFor<Dir, Dir>::Cursor dirs(iv_collOfDirs);
  for (dirs.setToFirst(); dirs.isValid(); dirs.setToNext()) {
    if (func(dirs.element(), param) == 0) return 0;
    if (fNoSubDirs == 0 && dirs.element()->allSubDirsDo(func, param, 0) == 0) return 0;
  }
  return 1;
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::removeAll(TestRemoveFunc test, DeleteFunc deleteFunc, void *param) {
  typename ZelListFor<Dir, Object>::Cursor objects(iv_collOfObjs);
  for (objects.setToFirst(); objects.isValid();) {
    Object *object = objects.element();
    const TestRemove answer = test != nullptr ? test(object, param) : trRemove;
    if (answer == trCancel) return 0;
    // Step ahead first, because takeOut unlinks the object the cursor stands on and the delete
    // function may destroy it.
    objects.setToNext();
    if (answer == trLeave) continue;
    takeOut(object);
    if (answer == trRemoveAndDelete && deleteFunc != nullptr) deleteFunc(object, param);
  }
  iv_pRoot->dropEmptyIndexes();
  typename ZelListFor<Dir, Dir>::Cursor dirs(iv_collOfDirs);
  for (dirs.setToFirst(); dirs.isValid();) {
    Dir *sub = dirs.element();
    dirs.setToNext();
    // The result is ignored, so a cancel below ends only that sub-directory. The cursor has
    // already left it, since this call may delete it.
    sub->removeAll(test, deleteFunc, param);
  }
  // May delete this directory, so nothing after it may read a member. One level is enough, because
  // each caller up the recursion prunes itself in turn.
  collectGarbage(this, 1);
  return 1;
}

ZEL_HNS_TEMPLATE
unsigned ZEL_HNS::Dir::calcNumOfObjects(int fIncludingSubDirs) const {
  unsigned count = iv_collOfObjs.numberOfElements();
  if (fIncludingSubDirs == 0) return count;
  typename ZelListFor<Dir, Dir>::Cursor dirs(iv_collOfDirs);
  for (dirs.setToFirst(); dirs.isValid(); dirs.setToNext()) count += dirs.element()->calcNumOfObjects(1);
  return count;
}

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::dump(std::ostream &os, ObjectDumpFunc objectDumpFunc) const {
  os << '\n' << "--begin----- HNS DUMP --------[ " << calcNumOfObjects(1) << " ] --" << '\n';
  dumpTree(os, IString(), objectDumpFunc);
  os << "--end------- HNS DUMP --------" << '\n';
}

// A root with one directory a that holds a/x and a/y prints "/" and then " a [ a/x,a/y ]", with
// one more space of indent for each level.
ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::dumpTree(std::ostream &os, const IString &indent, ObjectDumpFunc objectDumpFunc) const {
  os << indent;
  if (isRoot())
    os << delimiter();
  else
    os << iv_strPath.getText();
  if (!iv_collOfObjs.isEmpty()) {
    os << " [ ";
    typename ZelListFor<Dir, Object>::Cursor objects(iv_collOfObjs);
    for (objects.setToFirst(); objects.isValid(); objects.setToNext()) {
      if (objects.element() != iv_collOfObjs.getFirstElement()) os << ",";
      os << objects.element()->getPathId().getText();
      if (objectDumpFunc != nullptr) objectDumpFunc(objects.element(), os);
    }
    os << " ]";
  }
  os << '\n';
  const IString deeper = indent + " ";
  typename ZelListFor<Dir, Dir>::Cursor dirs(iv_collOfDirs);
  for (dirs.setToFirst(); dirs.isValid(); dirs.setToNext()) dirs.element()->dumpTree(os, deeper, objectDumpFunc);
}

ZEL_HNS_TEMPLATE
IString &ZEL_HNS::Dir::buildPath(IString &path) const {
  path = "";
  if (!isRoot()) path.append(iv_strPath.getText()).append(delimiter());
  return path;
}

// Climbs while the directory at hand has both lists empty. The parent is read before the delete,
// and the next test counts on the deleted directory having left its parent's list.
ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::collectGarbage(Dir *dir, int fJustOneLevel) {
  while (dir != nullptr && !dir->isRoot() && dir->iv_collOfDirs.isEmpty() && dir->iv_collOfObjs.isEmpty()) {
    Dir *parent = dir->iv_pParent;
    delete dir;
    if (fJustOneLevel != 0) return;
    dir = parent;
  }
}

// ---- RootDir ------------------------------------------------------------------------

ZEL_HNS_TEMPLATE
unsigned ZEL_HNS::RootDir::addAllObjects(ResultSet &set) const {
  if (iv_pGlobalCollOfObjs == nullptr) return 0;
  const unsigned before = set.numberOfElements();
  typename GlobalCollOfObjs::Cursor objects(*iv_pGlobalCollOfObjs);
  typename ResultSet::Cursor at(set);
  for (objects.setToFirst(); objects.isValid(); objects.setToNext())
    if (!set.locate(objects.element(), at)) set.addAt(objects.element(), at);
  return set.numberOfElements() - before;
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Object *ZEL_HNS::RootDir::findObject(ZelImmStr::Handle *handle) const {
  if (iv_pGlobalCollOfObjs == nullptr || handle == nullptr) return nullptr;
  typename GlobalCollOfObjs::Cursor cursor(*iv_pGlobalCollOfObjs);
  return iv_pGlobalCollOfObjs->locateElementWithKey(handle, cursor) ? cursor.element() : nullptr;
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::Dir *ZEL_HNS::RootDir::findDir(ZelImmStr::Handle *handle) const {
  if (iv_pGlobalCollOfDirs == nullptr || handle == nullptr) return nullptr;
  typename GlobalCollOfDirs::Cursor cursor(*iv_pGlobalCollOfDirs);
  return iv_pGlobalCollOfDirs->locateElementWithKey(handle, cursor) ? cursor.element() : nullptr;
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::RootDir::GlobalCollOfDirs &ZEL_HNS::RootDir::dirIndex() {
  if (iv_pGlobalCollOfDirs == nullptr) iv_pGlobalCollOfDirs = new GlobalCollOfDirs;
  return *iv_pGlobalCollOfDirs;
}

ZEL_HNS_TEMPLATE
typename ZEL_HNS::RootDir::GlobalCollOfObjs &ZEL_HNS::RootDir::objIndex() {
  if (iv_pGlobalCollOfObjs == nullptr) iv_pGlobalCollOfObjs = new GlobalCollOfObjs;
  return *iv_pGlobalCollOfObjs;
}

// Run after removals, so that a null pointer again lets locate and locateDir return without
// building a path. A reference from dirIndex or objIndex does not survive the drop.
ZEL_HNS_TEMPLATE
void ZEL_HNS::RootDir::dropEmptyIndexes() {
  if (iv_pGlobalCollOfObjs != nullptr && iv_pGlobalCollOfObjs->isEmpty()) {
    delete iv_pGlobalCollOfObjs;
    iv_pGlobalCollOfObjs = nullptr;
  }
  if (iv_pGlobalCollOfDirs != nullptr && iv_pGlobalCollOfDirs->isEmpty()) {
    delete iv_pGlobalCollOfDirs;
    iv_pGlobalCollOfDirs = nullptr;
  }
}

// ---- Path walkers ---------------------------------------------------------------------

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DrillDownFunctor::drillDown() {
  // Starting at directory x with "a/b/c", the full path grows from "x/" to "x/a", "x/a/b" and
  // "x/a/b/c"; a and b go to processPathPart and c to processLastPathPart.
  iv_pDir->buildPath(iv_strFullPath);
  IString part;
  iv_pstrPathPart = &part;
  for (unsigned count = 1;; ++count) {
    if (count > 1) iv_strFullPath += delimiter();
    const unsigned at = iv_strPath.indexOf(*delimiter());
    // Positions count from 1 and 0 means not found, so 1 is an empty part: "a//b" fails here in
    // its second round, with "/b" left.
    if (at == 1) {
      processError();
      return;
    }
    if (at == 0) {
      part = iv_strPath;
    } else {
      part = iv_strPath.subString(1, at - 1);
      iv_strPath = iv_strPath.subString(at + 1, 0);
    }
    iv_strFullPath += part;
    if (at == 0) {
      processLastPathPart();
      return;
    }
    if (processPathPart() == 0) return;
  }
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::DrillDownFunctor::processPathPart() {
  if (!iv_pDir->iv_collOfDirs.isEmpty()) {
    if (Dir *sub = iv_pRoot->findDir(dictionary().locateHandle(iv_strFullPath))) {
      iv_pDir = sub;
      return 1;
    }
  }
  processNotFoundDir();
  return 0;
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::DDFadd::processPathPart() {
  const ZelImmStr path(this->iv_strFullPath, dictionary());
  Dir *sub = this->iv_pDir->iv_collOfDirs.isEmpty() ? nullptr : this->iv_pRoot->findDir(path.getHandle());
  if (sub == nullptr) {
    typename RootDir::GlobalCollOfDirs &index = this->iv_pRoot->dirIndex();
    // The constructor neither links nor indexes the directory; both calls below must follow, since
    // ~Dir removes the index entry without asking whether it exists.
    sub = new Dir(this->iv_pRoot, this->iv_pDir, path.getHandle());
    this->iv_pDir->iv_collOfDirs.add(sub);
    index.add(sub);
  }
  this->iv_pDir = sub;
  return 1;
}

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFadd::processLastPathPart() {
  Dir *dir = this->iv_pDir;
  // This use must be held across takeOut: the replaced object may give back the last other use of
  // the same handle, which the new object is about to receive.
  const ZelImmStr path(this->iv_strFullPath, dictionary());
  Object *old = dir->iv_collOfObjs.isEmpty() ? nullptr : this->iv_pRoot->findObject(path.getHandle());
  if (old != nullptr) dir->takeOut(old);
  typename RootDir::GlobalCollOfObjs &index = this->iv_pRoot->objIndex();
  // Must come before index.add, because the index orders the object by the handle that getPathId
  // reports.
  iv_pObj->addedToHNS(path.getHandle());
  dir->iv_collOfObjs.add(iv_pObj);
  index.add(iv_pObj);
}

// For "a//b", directory a may have been created before the empty part showed up, so pruning starts
// at the deepest directory reached; those that hold anything stay.
ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFadd::processError() {
  collectGarbage(this->iv_pDir, 0);
  this->iv_pDir = nullptr;
}

ZEL_HNS_TEMPLATE
int ZEL_HNS::Dir::DDFfind::processPathPart() {
  if (this->partIsWildcard()) {
    processWildcard(0);
    return 0;
  }
  return DrillDownFunctor::processPathPart();
}

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFfind::processLastPathPart() {
  if (this->partIsWildcard()) {
    processWildcard(1);
    return;
  }
  if (this->iv_pDir->iv_collOfObjs.isEmpty()) return;
  if (Object *object = this->iv_pRoot->findObject(dictionary().locateHandle(this->iv_strFullPath))) apply(object);
}

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFfind::processWildcard(int fLast) {
  const Dir *dir = this->iv_pDir;
  if (fLast == 0) {
    typename ZelListFor<Dir, Dir>::Cursor dirs(dir->iv_collOfDirs);
    for (dirs.setToFirst(); dirs.isValid(); dirs.setToNext())
      iv_uResult += dirs.element()->find(iv_collection, this->iv_strPath, iv_fAdd);
    return;
  }
  if (dir->iv_pParent != nullptr && !dir->iv_pParent->iv_collOfObjs.isEmpty()) {
    // The object that carries the directory's own name.
    if (Object *object = this->iv_pRoot->findObject(dir->iv_strPath.getHandle())) apply(object);
  }
  applyTree(dir);
}

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFfind::applyTree(const Dir *dir) {
  typename ZelListFor<Dir, Object>::Cursor objects(dir->iv_collOfObjs);
  for (objects.setToFirst(); objects.isValid(); objects.setToNext()) apply(objects.element());
  typename ZelListFor<Dir, Dir>::Cursor dirs(dir->iv_collOfDirs);
  for (dirs.setToFirst(); dirs.isValid(); dirs.setToNext()) applyTree(dirs.element());
}

// Counts a match even when the set does not change, as when adding an object already in it. A
// failed locate leaves the cursor that addAt then uses.
ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFfind::apply(Object *object) {
  typename ResultSet::Cursor at(iv_collection);
  const bool present = iv_collection.locate(object, at);
  if (iv_fAdd != 0 && !present)
    iv_collection.addAt(object, at);
  else if (iv_fAdd == 0 && present)
    iv_collection.removeAt(at);
  ++iv_uResult;
}

ZEL_HNS_TEMPLATE
void ZEL_HNS::Dir::DDFremove::processLastPathPart() {
  Dir *dir = this->iv_pDir;
  Object *object = dir->iv_collOfObjs.isEmpty()
                       ? nullptr
                       : this->iv_pRoot->findObject(dictionary().locateHandle(this->iv_strFullPath));
  if (object == nullptr) {
    this->iv_pDir = nullptr;
    return;
  }
  dir->takeOut(object);
  if (!dir->iv_collOfObjs.isEmpty()) return;
  this->iv_pRoot->dropEmptyIndexes();
  collectGarbage(dir, 0);
  // The directory may be gone, so the root, which is never pruned, stands in as the non-null
  // success value that Dir::remove tests.
  this->iv_pDir = this->iv_pRoot;
}

#undef ZEL_HNS
#undef ZEL_HNS_TEMPLATE
