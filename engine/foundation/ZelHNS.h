#pragma once
// Hierarchical name space: engine objects named by paths whose parts are separated by
// "/", kept in a tree of directories. A full path is the directory path, "/" and the
// name, with no leading delimiter; the root's path is null. Every directory and object is
// also held in one of two indexes of the root, keyed by the interned handle of its full
// path, so a lookup is one dictionary probe that creates nothing plus one search by
// handle address; the tree is walked only to add, remove and match patterns.
//
// Paths are interned in the dictionary of the part. The same full path may name one
// directory and one object at a time. A directory exists only while it holds a
// sub-directory or an object (removeAll leaves the parent of the directory it was called
// on in place). A path with an empty inner part (a leading "/" or "//") is malformed.
//
// The object class derives from Object: addedToHNS stores the handle (taking a use) and
// getPathId returns exactly that handle until removedFromHNS. An object must be taken out
// of the name space before it is destroyed.
#include <ostream>

#include "engine/foundation/IString.h"
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS {
 public:
  class Object;
  class Dir;
  class RootDir;

  enum TestRemove { trCancel = 0, trLeave = 1, trRemove = 2, trRemoveAndDelete = 3 };

  // The per-thread result set of find and addAllObjects.
  using ResultSet = ZelThrdPoolPtrSet<Object *, ZelPart::Request, 64, 32, 128, 64>;
  using IterateObjectsFunc = int (*)(Object *object, void *param);
  using IterateSubDirsFunc = int (*)(Dir *dir, void *param);
  using TestRemoveFunc = TestRemove (*)(Object *object, void *param);
  using DeleteFunc = void (*)(Object *object, void *param);
  using ObjectDumpFunc = void (*)(Object *object, std::ostream &os);

  static constexpr const char *cv_szDelimiter = "/";
  static constexpr const char *cv_szWildcard = "*";
  static const char *delimiter() { return cv_szDelimiter; }
  static const char *wildcard() { return cv_szWildcard; }
  static void addedToHNS(Object *object, ZelImmStr::Handle *handle) { object->addedToHNS(handle); }
  static void removedFromHNS(Object *object) { object->removedFromHNS(); }

  static ZelImmStr::Dictionary &dictionary() { return *ZelGlobDictionary<Part>::current; }
};

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::Object : public ZelListFor<Dir, Object>::Element {
 public:
  virtual const ZelImmStr &getPathId() const = 0;
  virtual void addedToHNS(ZelImmStr::Handle *handle) = 0;
  virtual void removedFromHNS() = 0;
};

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::Dir : public ZelGlobClassPool<Part, Dir, 512>::Element,
                                           public ZelListFor<Dir, Dir>::Element {
 public:
  struct DirCollKeyOps {
    using Elem = Dir *;
    using Key = ZelImmStr::Handle *;
    static Key getKey(const Elem &dir) { return dir->iv_strPath.getHandle(); }
    static int compare(const Key &key, const Elem &dir) { return compareHandles(key, getKey(dir)); }
  };
  struct ObjCollKeyOps {
    using Elem = Object *;
    using Key = ZelImmStr::Handle *;
    static Key getKey(const Elem &object) { return object->getPathId().getHandle(); }
    static int compare(const Key &key, const Elem &object) { return compareHandles(key, getKey(object)); }
  };
  class GlobalCollOfDirs : public ZelGlobClassPool<Part, GlobalCollOfDirs, 512>::Element,
                           public ZelGlobPoolPtrKeySet<DirCollKeyOps, Part, C, D, C, D> {};
  class GlobalCollOfObjs : public ZelGlobClassPool<Part, GlobalCollOfObjs, 512>::Element,
                           public ZelGlobPoolPtrKeySet<ObjCollKeyOps, Part, A, B, A, B> {};
  class DrillDownFunctor;
  class DDFadd;
  class DDFfind;
  class DDFremove;

  Dir(RootDir *root, Dir *parent, ZelImmStr::Handle *path);
  ~Dir() override;

  // Puts the object under the path, creating the missing directories; an object already
  // under that full path is replaced (it gets removedFromHNS and stays alive). The
  // directory that holds the object, or null for a malformed path.
  Dir *add(const char *path, Object *object);
  // The same, but a full path that is taken is refused: null, with the object already
  // there in `existing` (null otherwise).
  Dir *add(const char *path, Object *object, Object *&existing);
  // Takes the object out (not deleted) and prunes emptied directories; 1 when removed.
  int remove(const char *path);

  // By this directory's path followed by the text (any depth), or by full-path handle.
  Object *locate(const char *name) const;
  Object *locate(ZelImmStr::Handle *handle) const;
  Dir *locateDir(const char *name) const;
  Dir *locateDir(ZelImmStr::Handle *handle) const;

  // Matches the pattern ("*" as a whole part is the wildcard) and adds every match to the
  // set (fAdd non-zero) or takes it out; returns the number of matches.
  unsigned find(ResultSet &set, const char *pattern, int fAdd) const;
  // Calls the function for every object here and, unless fNoSubDirs, below; 0 from it
  // ends the walk with 0, else 1.
  int allObjectsDo(IterateObjectsFunc func, void *param, int fNoSubDirs);
  // The same for every directory below this one.
  int allSubDirsDo(IterateSubDirsFunc func, void *param, int fNoSubDirs);
  // Asks the test (trRemove when none) about every object below and removes (and with
  // trRemoveAndDelete deletes) accordingly; trCancel ends one directory. This directory
  // may be deleted by it unless it is the root. Returns 1, or 0 when cancelled here.
  int removeAll(TestRemoveFunc test, DeleteFunc deleteFunc, void *param);
  unsigned calcNumOfObjects(int fIncludingSubDirs) const;
  void dump(std::ostream &os, ObjectDumpFunc objectDumpFunc) const;
  // This directory's path followed by the delimiter; the empty text for the root.
  IString &buildPath(IString &path) const;
  const ZelImmStr &getPathId() const { return iv_strPath; }
  // Deletes an empty directory (never the root) and, unless fJustOneLevel, its ancestors
  // that thereby become empty.
  static void collectGarbage(Dir *dir, int fJustOneLevel);

 protected:
  Dir() : iv_pRoot(nullptr), iv_pParent(nullptr) {}
  // Takes every object out of the name space and deletes every sub-directory.
  void clear();

  RootDir *iv_pRoot;

 private:
  static int compareHandles(const ZelImmStr::Handle *key, const ZelImmStr::Handle *handle);
  bool isRoot() const { return iv_pParent == nullptr; }
  // The handle of this directory's path followed by the name, if that text is interned.
  ZelImmStr::Handle *locatePath(const char *name) const;
  void takeOut(Object *object);
  void dumpTree(std::ostream &os, const IString &indent, ObjectDumpFunc objectDumpFunc) const;

  Dir *iv_pParent;
  ZelImmStr iv_strPath;
  ZelListFor<Dir, Dir> iv_collOfDirs;
  ZelListFor<Dir, Object> iv_collOfObjs;
};

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::RootDir : public Dir {
 public:
  RootDir() { this->iv_pRoot = this; }
  ~RootDir() override { this->clear(); }

  unsigned getNumberOfObjects() const {
    return iv_pGlobalCollOfObjs != nullptr ? iv_pGlobalCollOfObjs->numberOfElements() : 0;
  }
  // Adds every object to the set; returns how many were not in it before.
  unsigned addAllObjects(ResultSet &set) const;

 private:
  friend class Dir;
  using GlobalCollOfDirs = typename Dir::GlobalCollOfDirs;
  using GlobalCollOfObjs = typename Dir::GlobalCollOfObjs;

  Object *findObject(ZelImmStr::Handle *handle) const;
  Dir *findDir(ZelImmStr::Handle *handle) const;
  GlobalCollOfDirs &dirIndex();
  GlobalCollOfObjs &objIndex();
  void dropEmptyIndexes();

  GlobalCollOfDirs *iv_pGlobalCollOfDirs = nullptr;
  GlobalCollOfObjs *iv_pGlobalCollOfObjs = nullptr;
};

// Walks a path part by part from a directory; the virtual functions decide what happens
// at each part. The walk's current directory becomes null on failure.
template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::Dir::DrillDownFunctor {
 public:
  DrillDownFunctor(Dir *start, const char *path) : iv_pDir(start), iv_pRoot(start->iv_pRoot), iv_strPath(path) {}
  virtual ~DrillDownFunctor() = default;

  // An inner part; 0 ends the walk. The default descends into the existing directory.
  virtual int processPathPart();
  virtual void processLastPathPart() {}
  virtual void processNotFoundDir() { iv_pDir = nullptr; }
  virtual void processError() { iv_pDir = nullptr; }

  void drillDown();
  const IString &getPathPart() const { return *iv_pstrPathPart; }
  Dir *getDir() const { return iv_pDir; }

 protected:
  bool partIsWildcard() const { return *iv_pstrPathPart == wildcard(); }

  Dir *iv_pDir;
  RootDir *iv_pRoot;
  IString iv_strPath;
  IString iv_strFullPath;
  IString *iv_pstrPathPart = nullptr;
};

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::Dir::DDFadd : public DrillDownFunctor {
 public:
  DDFadd(Dir *start, const char *path, Object *object) : DrillDownFunctor(start, path), iv_pObj(object) {}
  int processPathPart() override;
  void processLastPathPart() override;
  void processError() override;

 private:
  Object *iv_pObj;
};

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::Dir::DDFfind : public DrillDownFunctor {
 public:
  DDFfind(Dir *start, const char *pattern, ResultSet &set, int fAdd)
      : DrillDownFunctor(start, pattern), iv_fAdd(fAdd), iv_collection(set) {}
  int processPathPart() override;
  void processLastPathPart() override;
  void processNotFoundDir() override {}
  void processWildcard(int fLast);
  unsigned getResult() const { return iv_uResult; }

 private:
  void apply(Object *object);
  void applyTree(const Dir *dir);

  int iv_fAdd;
  unsigned iv_uResult = 0;
  ResultSet &iv_collection;
};

template <class Obj, class Part, unsigned A, unsigned B, unsigned C, unsigned D>
class ZelHNS<Obj, Part, A, B, C, D>::Dir::DDFremove : public DrillDownFunctor {
 public:
  using DrillDownFunctor::DrillDownFunctor;
  void processLastPathPart() override;
};

#include "engine/foundation/ZelHNSImpl.h"
