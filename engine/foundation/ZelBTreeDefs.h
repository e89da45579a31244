#pragma once
// Compile-time constants of one tree shape. Every word of a node (header, element, link)
// is pointer-sized, so a leaf of C elements takes 24 + 8 × C bytes and an inner node of D
// elements 24 + 8 × D + 8 × (D + 1) = 32 + 16 × D bytes on a 64-bit system.
#include "engine/foundation/ZelBTree.h"

template <class Key, class Elem, int OuterOrder, int InnerOrder>
struct ZelBTreeDefs {
  // The 3-way split leaves every node non-empty only from four elements up.
  static_assert(OuterOrder >= 4 && InnerOrder >= 4, "nodes hold at least four elements");

  struct Order {
    static constexpr int OUTER_ORDER = OuterOrder;
    static constexpr int INNER_ORDER = InnerOrder;
  };
  struct Size {
    static constexpr int KEY_SIZE = static_cast<int>(sizeof(Key));
    static constexpr int ELEM_SIZE = static_cast<int>(sizeof(Elem));
    static constexpr int LINK_OFFSET = ZelBTree::NODE_HEADER_SIZE + ELEM_SIZE * InnerOrder;
    static constexpr int OUTER_NODE_SIZE = ZelBTree::NODE_HEADER_SIZE + ELEM_SIZE * OuterOrder;
    static constexpr int INNER_NODE_SIZE =
        LINK_OFFSET + static_cast<int>(sizeof(ZelBTree::Node *)) * (InnerOrder + 1);
  };
};

// Base of every key-set node policy: the shape plus no load and no update hooks.
template <class Key, int LeafKeys, int InnerKeys>
struct ZelKeySetNodeOpsDefs : ZelBTreeDefs<Key, Key, LeafKeys, InnerKeys> {
  static constexpr ZelBTree::Node *(*loadOuterNode)(ZelBTree::Node *, ZelBTree *) = nullptr;
  static constexpr ZelBTree::Node *(*loadInnerNode)(ZelBTree::Node *, ZelBTree *) = nullptr;
  static constexpr void (*handleOuterNodeUpdate)(ZelBTree::Node *, ZelBTree *) = nullptr;
  static constexpr void (*handleInnerNodeUpdate)(ZelBTree::Node *, ZelBTree *) = nullptr;
};
