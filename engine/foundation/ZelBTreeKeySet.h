#pragma once
// Typed layer over ZelBTree: an ordered set of one-word elements (object pointers) whose
// order and identity come from a key that the key operations derive from each element.
//
// KeyOps contract (no data, static operations only):
//   using Elem = ...;  one pointer-sized word, an object pointer in every use
//   using Key = ...;
//   static Key getKey(const Elem &);  (or a reference into the element)
//   static int compare(const Key &key, const Elem &elem);  <0, 0, >0 as key sorts before,
//       equal to or after the element's key; a total order consistent with getKey.
// The set never owns what its elements point to.
#include "engine/foundation/ZelBTree.h"

template <class KeyOps>
class ZelBTreeKeySet : public ZelBTree {
public:
  using Key = typename KeyOps::Key;
  using Elem = typename KeyOps::Elem;

  class Cursor : public ZelBTree::Cursor {
  public:
    explicit Cursor(const ZelBTreeKeySet &set) : ZelBTree::Cursor(set) {}
    Elem &element() const { return *static_cast<Elem *>(ZelBTree::Cursor::element()); }
  };

  explicit ZelBTreeKeySet(const Ops &ops) : ZelBTree(ops) {}
  ZelBTreeKeySet(const ZelBTreeKeySet &other) : ZelBTree(other.iv_ops) { addFrom(other); }
  ZelBTreeKeySet &operator=(const ZelBTreeKeySet &other) {
    if (this != &other) {
      removeAll();
      addFrom(other);
    }
    return *this;
  }

  bool locateElementWithKey(const Key &key, Cursor &cursor) const {
    return ZelBTree::locateElementWithKey(&key, cursor);
  }
  bool locateElementWithLessKey(const Key &key, Cursor &cursor) const {
    return ZelBTree::locateElementWithLessKey(&key, cursor);
  }
  bool locateElementWithGreaterKey(const Key &key, Cursor &cursor) const {
    return ZelBTree::locateElementWithGreaterKey(&key, cursor);
  }
  bool containsElementWithKey(const Key &key) const { return ZelBTree::containsElementWithKey(&key); }

  bool locate(const Elem &elem, Cursor &cursor) const {
    const Key &key = KeyOps::getKey(elem);
    return locateElementWithKey(key, cursor);
  }
  bool contains(const Elem &elem) const {
    const Key &key = KeyOps::getKey(elem);
    return containsElementWithKey(key);
  }

  // The cursor comes from a failed locate of the element's key.
  void addAt(const Elem &elem, Cursor &cursor, int fSeqOrder = 0) { ZelBTree::addAt(&elem, cursor, fSeqOrder); }
  // Inserts without testing for an equal key; the caller knows that none is present.
  void add(const Elem &elem, int fSeqOrder = 0) {
    Cursor cursor(*this);
    locate(elem, cursor);
    addAt(elem, cursor, fSeqOrder);
  }
  // Removes the element with the element's key; false (and no change) when absent.
  bool remove(const Elem &elem, int fLazy = 0) {
    Cursor cursor(*this);
    if (!locate(elem, cursor)) return false;
    removeAt(cursor, fLazy);
    return true;
  }
  // Inserts every element of other whose key is not present here.
  void addFrom(const ZelBTreeKeySet &other) {
    Cursor source(other);
    Cursor target(*this);
    for (source.setToFirst(); source.isValid(); source.setToNext()) {
      const Elem &elem = source.element();
      if (!locate(elem, target)) addAt(elem, target, 0);
    }
  }
};

// The search routine of the operations table of one key-operations type.
template <class KeyOps>
class ZelBTreeFindPos : public ZelBTreeKeySet<KeyOps> {
public:
  using Key = typename KeyOps::Key;
  using Elem = typename KeyOps::Elem;

  static bool findPos(const void *key, ZelBTree::Cursor *cursor) {
    return ZelBTree::findPosWith(key, cursor, [](const void *k, const void *slot) {
      return KeyOps::compare(*static_cast<const Key *>(k), *static_cast<const Elem *>(slot));
    });
  }
};
