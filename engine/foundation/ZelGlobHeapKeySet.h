#pragma once
// Key sets whose nodes come from the general heap; used for the memory parts' own indexes
// (which must not depend on the pools they keep) and for a few tables of the language.
#include <new>

#include "engine/foundation/ZelBTreeDefs.h"
#include "engine/foundation/ZelPtrKeySet.h"

template <class Key, int LeafKeys, int InnerKeys>
struct ZelGlobHeapKeySetNodeOps : ZelKeySetNodeOpsDefs<Key, LeafKeys, InnerKeys> {
  using Size = typename ZelKeySetNodeOpsDefs<Key, LeafKeys, InnerKeys>::Size;

  static ZelBTree::Node *allocOuterNode(ZelBTree *) {
    return static_cast<ZelBTree::Node *>(::operator new(Size::OUTER_NODE_SIZE));
  }
  static ZelBTree::Node *allocInnerNode(ZelBTree *) {
    return static_cast<ZelBTree::Node *>(::operator new(Size::INNER_NODE_SIZE));
  }
  static void freeOuterNode(ZelBTree::Node *node, ZelBTree *) { ::operator delete(node); }
  static void freeInnerNode(ZelBTree::Node *node, ZelBTree *) { ::operator delete(node); }
};

template <class KeyOps, int LeafKeys, int InnerKeys>
class ZelGlobHeapPtrKeySet
    : public ZelPtrKeySet<KeyOps, ZelGlobHeapKeySetNodeOps<ZelKeySetWord, LeafKeys, InnerKeys>> {};

template <class P, int LeafKeys, int InnerKeys>
class ZelGlobHeapPtrSet : public ZelPtrSet<P, ZelGlobHeapKeySetNodeOps<ZelKeySetWord, LeafKeys, InnerKeys>> {};
