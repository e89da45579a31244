/*
 * Joins the compile-time policies to B-tree code that handles elements through untyped pointers.
 * The inherited definitions turn the key type, element type and node orders into sizes and a link
 * offset, while the policies supply the functions. Each braced pair puts the inner node's entry
 * first and the outer node's second.
 */
#pragma once
// The static operations table of one combination of key operations, element routines and
// node policy, laid down as constant data.
#include "engine/foundation/ZelBTreeDefs.h"
#include "engine/foundation/ZelBTreeKeySet.h"

template <class KeyOps, class ElemOps, class NodeOps>
struct ZelBTreeKeySetOps
    : ZelBTreeDefs<typename KeyOps::Key, typename KeyOps::Elem, NodeOps::Order::OUTER_ORDER,
                   NodeOps::Order::INNER_ORDER> {
  using Defs = ZelBTreeDefs<typename KeyOps::Key, typename KeyOps::Elem, NodeOps::Order::OUTER_ORDER,
                            NodeOps::Order::INNER_ORDER>;
  using Size = typename Defs::Size;
  using Order = typename Defs::Order;

  // The initializers are positional, so they must keep the member order of ZelBTree::Ops.
  static constexpr ZelBTree::Ops cv_ops = {
      Size::ELEM_SIZE,
      {Order::INNER_ORDER, Order::OUTER_ORDER},
      Size::LINK_OFFSET,
      {Size::INNER_NODE_SIZE, Size::OUTER_NODE_SIZE},
      &ZelBTreeFindPos<KeyOps>::findPos,
      &ElemOps::copyElem,
      &ElemOps::moveElem,
      &ElemOps::moveElems,
      {&NodeOps::allocInnerNode, &NodeOps::allocOuterNode},
      {&NodeOps::freeInnerNode, &NodeOps::freeOuterNode},
      {NodeOps::loadInnerNode, NodeOps::loadOuterNode},
      {NodeOps::handleInnerNodeUpdate, NodeOps::handleOuterNodeUpdate},
  };
};
