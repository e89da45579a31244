/*
 * Derives from the set under test to reach its nodes, links and counters. checkedKeys walks the
 * tree from the root, gathering totals in a Walk, and then compares them with what the set records
 * about itself. The checks are EXPECTs, so one broken rule does not stop the walk. Levels count
 * down during a descent, and level 0 is a leaf.
 */
#pragma once
// Test view of a key set's nodes: checks every structural invariant of the tree and
// describes its shape, so that tests can compare trees node by node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Items with an unsigned key; sets hold pointers to them.
struct Item {
  unsigned key;
};

struct ItemKeyOps {
  using Elem = Item *;
  using Key = unsigned;
  static const Key &getKey(const Elem &item) { return item->key; }
  // Compares rather than subtracts, because unsigned 1 - 2 would wrap to a large positive number.
  static int compare(const Key &key, const Elem &item) { return key < item->key ? -1 : (key > item->key ? 1 : 0); }
};

template <class Set>
class BTreeChecker : public Set {
public:
  using Node = ZelBTree::Node;

  int level() const { return this->treeLevel(); }
  Node *root() const { return this->iv_pEdgeNode[ZelBTree::ROOT]; }
  Node *first() const { return this->iv_pEdgeNode[ZelBTree::FIRST]; }
  Node *last() const { return this->iv_pEdgeNode[ZelBTree::LAST]; }
  Node *child(Node *node, int i) const { return *this->link(node, i); }
  unsigned nodes(int scope) const { return this->iv_uNumOfNodes[scope]; }
  unsigned elems(int scope) const { return this->iv_uNumOfElems[scope]; }
  // elem gives the address of the slot, and the slot holds the Item pointer.
  Item *item(Node *node, int i) const { return *reinterpret_cast<Item **>(this->elem(node, i)); }

  // Element counts of the leaves from left to right.
  std::vector<int> leafCounts() const {
    std::vector<int> counts;
    collectLeaves(root(), level(), counts);
    return counts;
  }

  // Node-by-node description ("(k k)" per node, children inside brackets).
  std::string shape() const { return describe(root(), level()); }

  // Keys in order, checking fill, order, parent links, edge nodes and counters.
  std::vector<unsigned> checkedKeys() const {
    Walk walk;
    checkNode(root(), level(), walk);
    EXPECT_EQ(walk.nodes[ZelBTree::INNER], nodes(ZelBTree::INNER));
    EXPECT_EQ(walk.nodes[ZelBTree::OUTER], nodes(ZelBTree::OUTER));
    EXPECT_EQ(walk.elems[ZelBTree::INNER], elems(ZelBTree::INNER));
    EXPECT_EQ(walk.elems[ZelBTree::OUTER], elems(ZelBTree::OUTER));
    EXPECT_EQ(walk.firstLeaf, first());
    EXPECT_EQ(walk.lastLeaf, last());
    // The root has no parent to be a child of, so its nChild must hold the level of the tree
    // instead.
    EXPECT_EQ(root()->nChild, level());
    // Once the leaves hold nothing, the tree must have shrunk to a single root leaf.
    if (walk.elems[ZelBTree::OUTER] == 0) {
      EXPECT_EQ(level(), 0);
    }
    return walk.keys;
  }

private:
  struct Walk {
    std::vector<unsigned> keys;
    // Both arrays are indexed by scope, INNER or OUTER, like the set's own counters.
    unsigned nodes[2] = {0, 0};
    unsigned elems[2] = {0, 0};
    Node *firstLeaf = nullptr;
    Node *lastLeaf = nullptr;
  };

  void checkNode(Node *node, int lvl, Walk &walk) const {
    const int scope = lvl == 0 ? ZelBTree::OUTER : ZelBTree::INNER;
    const int n = node->nNumOfElems;
    ++walk.nodes[scope];
    walk.elems[scope] += static_cast<unsigned>(n);
    EXPECT_LE(n, this->capacity(lvl));
    // Only a root that is itself a leaf may be empty.
    if (node != root() || lvl > 0) {
      EXPECT_GT(n, 0) << "empty node at level " << lvl;
    }
    // A node with n elements has n + 1 children, hence the <=. With two elements the order is
    // child 0, element 0, child 1, element 1, child 2, which yields ascending keys.
    for (int i = 0; i <= n; ++i) {
      if (lvl > 0) {
        Node *c = child(node, i);
        EXPECT_EQ(c->pParent, node);
        EXPECT_EQ(c->nChild, i);
        checkNode(c, lvl - 1, walk);
      }
      if (i < n) {
        const unsigned key = item(node, i)->key;
        if (!walk.keys.empty()) {
          // Strictly less, so a duplicate key fails as well.
          EXPECT_LT(walk.keys.back(), key) << "order broken";
        }
        walk.keys.push_back(key);
      }
    }
    if (lvl == 0) {
      // Leaves are reached from left to right: the first one sticks, while the last is overwritten
      // until the walk ends.
      if (walk.firstLeaf == nullptr) walk.firstLeaf = node;
      walk.lastLeaf = node;
    }
  }

  void collectLeaves(Node *node, int lvl, std::vector<int> &counts) const {
    if (lvl == 0) {
      counts.push_back(node->nNumOfElems);
      return;
    }
    for (int i = 0; i <= node->nNumOfElems; ++i) collectLeaves(child(node, i), lvl - 1, counts);
  }

  // Key 5 above leaves holding 1 and 7 gives "(( 1 ) 5 ( 7 ))".
  std::string describe(Node *node, int lvl) const {
    std::string text = "(";
    for (int i = 0; i <= node->nNumOfElems; ++i) {
      if (lvl > 0) text += describe(child(node, i), lvl - 1);
      if (i < node->nNumOfElems) text += " " + std::to_string(item(node, i)->key) + " ";
    }
    return text + ")";
  }
};
