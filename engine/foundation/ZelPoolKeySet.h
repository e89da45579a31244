/*
 * Binds the pointer sets to pool allocators at compile time. A set type names a node policy, the
 * policy names one allocator for each of its two node kinds, and the policy reaches the base set
 * through its static operations table. The global and per-thread variants differ only in the
 * allocator template they pass on.
 */
#pragma once
// Key sets whose nodes come from the pools of a memory part: the global pools of a global
// part, or the per-thread pools of the current Request part. A per-thread-pool set is
// filled, emptied and destroyed while the same Request part is current.
#include <cstddef>

#include "engine/foundation/ZelBTreeDefs.h"
#include "engine/foundation/ZelPoolAllocator.h"
#include "engine/foundation/ZelPtrKeySet.h"

// Block sizes follow from LeafKeys and InnerKeys. The pool dimensions are each allocator's share
// of a segment: shares of 32 and 16 in one pool add 48 blocks to its segments.
template <class Key, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys,
          template <class, std::size_t, unsigned> class Allocator>
struct ZelPoolKeySetNodeOps : ZelKeySetNodeOpsDefs<Key, LeafKeys, InnerKeys> {
  using Size = typename ZelKeySetNodeOpsDefs<Key, LeafKeys, InnerKeys>::Size;
  using OuterAllocator = Allocator<Part, Size::OUTER_NODE_SIZE, LeafPoolDim>;
  using InnerAllocator = Allocator<Part, Size::INNER_NODE_SIZE, InnerPoolDim>;

  // The tree argument goes unused, since the allocator type alone leads to the pool.
  static ZelBTree::Node *allocOuterNode(ZelBTree *) { return static_cast<ZelBTree::Node *>(OuterAllocator::allocBlock()); }
  static ZelBTree::Node *allocInnerNode(ZelBTree *) { return static_cast<ZelBTree::Node *>(InnerAllocator::allocBlock()); }
  // A node must go back through the function of its own kind, because the two kinds may differ in
  // block size.
  static void freeOuterNode(ZelBTree::Node *node, ZelBTree *) { OuterAllocator::freeBlock(node); }
  static void freeInnerNode(ZelBTree::Node *node, ZelBTree *) { InnerAllocator::freeBlock(node); }
};

template <class Key, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
struct ZelGlobPoolKeySetNodeOps
    : ZelPoolKeySetNodeOps<Key, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys, ZelGlobPoolAllocator> {};

// The pool is looked up in the current table on each call, so a node freed under another Request
// part would reach that part's pool.
template <class Key, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
struct ZelThrdPoolKeySetNodeOps
    : ZelPoolKeySetNodeOps<Key, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys, ZelThrdPoolAllocator> {};

// The policy is built on the stored word and not on the element type, so sets with equal part,
// dimensions and key counts share their allocators.
template <class KeyOps, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
class ZelGlobPoolPtrKeySet
    : public ZelPtrKeySet<KeyOps,
                          ZelGlobPoolKeySetNodeOps<ZelKeySetWord, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys>> {};

template <class KeyOps, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
class ZelThrdPoolPtrKeySet
    : public ZelPtrKeySet<KeyOps,
                          ZelThrdPoolKeySetNodeOps<ZelKeySetWord, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys>> {};

template <class P, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
class ZelGlobPoolPtrSet
    : public ZelPtrSet<P, ZelGlobPoolKeySetNodeOps<ZelKeySetWord, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys>> {};

template <class P, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
class ZelThrdPoolPtrSet
    : public ZelPtrSet<P, ZelThrdPoolKeySetNodeOps<ZelKeySetWord, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys>> {};
