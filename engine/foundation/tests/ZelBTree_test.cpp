// The B-tree against std::set, its structure after splits and merges, its cursors in both
// directions, reset, node walk, and the rebuild from a snapshot.
#include "engine/foundation/ZelBTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <algorithm>
#include <vector>

#include "engine/foundation/ZelGlobHeapKeySet.h"
#include "engine/foundation/tests/BTreeChecker.h"

namespace {

template <int Leaf, int Inner>
struct Shape {
  static constexpr int LEAF = Leaf;
  static constexpr int INNER = Inner;
  using Set = BTreeChecker<ZelGlobHeapPtrKeySet<ItemKeyOps, Leaf, Inner>>;
};

// Stable items with keys 0 .. n-1.
class Items {
public:
  explicit Items(unsigned n) : iv_items(n) {
    for (unsigned i = 0; i < n; ++i) iv_items[i].key = i;
  }
  Item *operator[](unsigned key) { return &iv_items[key]; }

private:
  std::vector<Item> iv_items;
};

template <class Set>
std::vector<unsigned> forwardWalk(const Set &set) {
  std::vector<unsigned> keys;
  typename Set::Cursor cursor(set);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) keys.push_back(cursor.element()->key);
  return keys;
}

template <class Set>
std::vector<unsigned> backwardWalk(const Set &set) {
  std::vector<unsigned> keys;
  typename Set::Cursor cursor(set);
  for (cursor.setToLast(); cursor.isValid(); cursor.setToPrev()) keys.insert(keys.begin(), cursor.element()->key);
  return keys;
}

template <class S>
class BTreeShapeTest : public ::testing::Test {};
using Shapes = ::testing::Types<Shape<4, 4>, Shape<5, 6>, Shape<8, 4>, Shape<16, 8>, Shape<64, 8>>;
TYPED_TEST_SUITE(BTreeShapeTest, Shapes);

// Random insertions and removals (normal and lazy, some sequential) against std::set,
// with every invariant checked after each step and both walks compared regularly.
TYPED_TEST(BTreeShapeTest, MatchesStdSetUnderRandomInsertAndRemove) {
  using Set = typename TypeParam::Set;
  constexpr unsigned KEYS = 700;
  Items items(KEYS);
  Set set;
  std::set<unsigned> reference;
  std::mt19937 random(20261226u + TypeParam::LEAF);
  for (int step = 0; step < 6000; ++step) {
    const unsigned key = random() % KEYS;
    // Phases that grow, then shrink, then mix, so that the tree reaches several levels
    // and collapses again.
    const int phase = (step / 1500) % 4;
    const bool insert = phase == 0 ? random() % 10 < 8 : phase == 1 ? random() % 10 < 2 : random() % 2 == 0;
    if (insert) {
      typename Set::Cursor cursor(set);
      const bool present = set.locate(items[key], cursor);
      ASSERT_EQ(present, reference.count(key) == 1);
      if (!present) {
        set.addAt(items[key], cursor, random() % 8 == 0);
        ASSERT_TRUE(cursor.isValid());
        ASSERT_EQ(cursor.element()->key, key);
        reference.insert(key);
      }
    } else {
      ASSERT_EQ(set.remove(items[key], random() % 4 == 0), reference.erase(key) == 1);
    }
    const std::vector<unsigned> expected(reference.begin(), reference.end());
    ASSERT_EQ(set.checkedKeys(), expected) << "step " << step;
    ASSERT_EQ(set.numberOfElements(), reference.size());
    if (step % 97 == 0) {
      ASSERT_EQ(forwardWalk(set), expected);
      ASSERT_EQ(backwardWalk(set), expected);
    }
  }
  while (!reference.empty()) {
    ASSERT_TRUE(set.remove(items[*reference.begin()]));
    reference.erase(reference.begin());
    set.checkedKeys();
  }
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(set.nodes(ZelBTree::INNER), 0u);
  EXPECT_EQ(set.nodes(ZelBTree::OUTER), 1u);
}

// Less and greater locates agree with std::set's bounds for every key, present or not.
TYPED_TEST(BTreeShapeTest, LessAndGreaterLocatesMatchStdSetBounds) {
  using Set = typename TypeParam::Set;
  Items items(2000);
  Set set;
  std::set<unsigned> reference;
  std::mt19937 random(7);
  for (int i = 0; i < 600; ++i) {
    const unsigned key = 1 + random() % 1998;
    if (reference.insert(key).second) set.add(items[key]);
  }
  for (unsigned key = 0; key < 2000; ++key) {
    typename Set::Cursor cursor(set);
    auto above = reference.upper_bound(key);
    ASSERT_EQ(set.locateElementWithGreaterKey(key, cursor), above != reference.end()) << key;
    if (above != reference.end()) {
      ASSERT_EQ(cursor.state(), ZelBTree::Cursor::ELEMENT_FOUND);
      ASSERT_EQ(cursor.element()->key, *above);
    }
    auto below = reference.lower_bound(key);
    const bool hasLess = below != reference.begin();
    ASSERT_EQ(set.locateElementWithLessKey(key, cursor), hasLess) << key;
    if (hasLess) {
      ASSERT_EQ(cursor.element()->key, *std::prev(below));
    }
    if (!hasLess) {
      ASSERT_EQ(cursor.state(), ZelBTree::Cursor::INVALID);
    }
  }
}

using Set4 = Shape<4, 4>::Set;
using Set8 = Shape<8, 8>::Set;

TEST(BTreeTest, EmptyTreeHasOneEmptyLeaf) {
  Items items(1);
  Set4 set;
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(set.numberOfElements(), 0u);
  EXPECT_EQ(set.nodes(ZelBTree::OUTER), 1u);
  EXPECT_EQ(set.first(), set.root());
  EXPECT_EQ(set.last(), set.root());
  Set4::Cursor cursor(set);
  EXPECT_FALSE(cursor.setToFirst());
  EXPECT_FALSE(cursor.setToLast());
  EXPECT_FALSE(set.locate(items[0], cursor));
  EXPECT_EQ(cursor.state(), ZelBTree::Cursor::POSITION_FOUND);
  EXPECT_FALSE(set.locateElementWithLessKey(0, cursor));
  EXPECT_FALSE(set.locateElementWithGreaterKey(0, cursor));
  EXPECT_FALSE(set.containsElementWithKey(0));
  EXPECT_FALSE(set.remove(items[0]));
}

// A full root leaf splits 2-way before the insertion: the root keeps the old middle.
TEST(BTreeTest, FullRootLeafSplitsInTwo) {
  Items items(20);
  Set8 set;
  for (unsigned key = 0; key < 8; ++key) set.add(items[2 * key]);
  set.add(items[15]);
  EXPECT_EQ(set.level(), 1);
  EXPECT_EQ(set.root()->nNumOfElems, 1);
  EXPECT_EQ(set.item(set.root(), 0)->key, 8u);  // old index capacity / 2
  EXPECT_EQ(set.leafCounts(), (std::vector<int>{4, 4}));  // 4 and 8 - 4 - 1 = 3, + the new one
  EXPECT_EQ(set.last(), set.child(set.root(), 1));
  set.checkedKeys();
}

// A full leaf with room in its neighbour shifts ceil(difference / 2) elements across; with
// a difference of 1 and the gap at the edge facing the neighbour it splits instead.
TEST(BTreeTest, FullLeafShiftsIntoNeighbourBeforeSplitting) {
  Items items(400);
  Set8 set;
  for (unsigned key = 10; key < 19; ++key) set.add(items[key]);  // leaves 4 | 14 | 4
  ASSERT_EQ(set.leafCounts(), (std::vector<int>{4, 4}));
  for (unsigned key = 30; key < 34; ++key) set.add(items[key]);  // right leaf full
  ASSERT_EQ(set.leafCounts(), (std::vector<int>{4, 8}));
  set.add(items[40]);  // difference 4: two elements move left, then the insertion
  EXPECT_EQ(set.leafCounts(), (std::vector<int>{6, 7}));
  set.checkedKeys();

  // Leaves 7 | 8 with keys ten apart; the right leaf is full and its neighbour has one
  // element less.
  auto sevenAndEight = [&items](Set8 &set) {
    for (unsigned key : {10, 11, 12, 13, 14, 15, 16, 17, 18, 30, 31, 32, 9, 8, 7, 34}) set.add(items[key * 10]);
    ASSERT_EQ(set.leafCounts(), (std::vector<int>{7, 8}));
  };
  Set8 inside;
  sevenAndEight(inside);
  inside.add(items[355]);  // gap away from the facing edge: one element moves left
  EXPECT_EQ(inside.leafCounts(), (std::vector<int>{8, 8}));
  inside.checkedKeys();
  Set8 edge;
  sevenAndEight(edge);
  edge.add(items[145]);  // gap at the edge facing the neighbour: the leaves split
  EXPECT_EQ(edge.leafCounts(), (std::vector<int>{4, 6, 5}));
  edge.checkedKeys();
}

// Two full neighbours split into three, about two thirds full each.
TEST(BTreeTest, TwoFullNeighboursSplitIntoThree) {
  struct Case {
    int capacity;
    std::vector<int> counts;
  };
  auto split = [](auto &set, Items &items, int capacity) {
    // Two full leaves side by side: 2 × capacity + 1 keys after the root split.
    const unsigned total = 2 * capacity + 1;
    for (unsigned key = 0; key < total; ++key) set.add(items[2 * key], 1);
    set.add(items[1]);  // into the full left leaf, whose neighbour is full too
    return set.leafCounts();
  };
  Items items(1000);
  Shape<4, 4>::Set set4;
  EXPECT_EQ(split(set4, items, 4), (std::vector<int>{4, 2, 2}));  // 3, 2, 2 + the new element
  Shape<8, 4>::Set set8;
  EXPECT_EQ(split(set8, items, 8), (std::vector<int>{6, 5, 5}));
  Shape<16, 4>::Set set16;
  EXPECT_EQ(split(set16, items, 16), (std::vector<int>{12, 10, 10}));
  Shape<32, 4>::Set set32;
  EXPECT_EQ(split(set32, items, 32), (std::vector<int>{22, 21, 21}));
  Shape<128, 4>::Set set128;
  EXPECT_EQ(split(set128, items, 128), (std::vector<int>{86, 85, 85}));
  set128.checkedKeys();
}

// With the sequential flag ascending insertion splits 2-way and keeps LAST on the right.
TEST(BTreeTest, SequentialInsertionSplitsInTwo) {
  Items items(200);
  Set8 set;
  for (unsigned key = 0; key < 200; ++key) {
    set.add(items[key], 1);
    ASSERT_EQ(set.item(set.last(), set.last()->nNumOfElems - 1)->key, key);
  }
  for (int count : set.leafCounts()) EXPECT_GE(count, 4);
  set.checkedKeys();
}

// Removing an inner element puts its in-order predecessor in its place.
TEST(BTreeTest, RemovingAnInnerElementTakesThePredecessor) {
  Items items(100);
  Set8 set;
  for (unsigned key = 0; key < 40; ++key) set.add(items[key]);
  ASSERT_GE(set.level(), 1);
  ZelBTree::Node *root = set.root();
  const unsigned separator = set.item(root, 0)->key;
  ASSERT_TRUE(set.remove(items[separator], 1));
  EXPECT_EQ(set.item(set.root(), 0)->key, separator - 1);
  EXPECT_EQ(forwardWalk(set), set.checkedKeys());
}

// Removing down to one element collapses the tree to a single leaf root.
TEST(BTreeTest, RemovalCollapsesTheTreeLevelByLevel) {
  Items items(2000);
  Set4 set;
  for (unsigned key = 0; key < 2000; ++key) set.add(items[key]);
  ASSERT_GE(set.level(), 3);
  int lastLevel = set.level();
  for (unsigned key = 0; key < 1999; ++key) {
    ASSERT_TRUE(set.remove(items[key]));
    ASSERT_LE(set.level(), lastLevel);
    lastLevel = set.level();
  }
  EXPECT_EQ(set.level(), 0);
  EXPECT_EQ(set.checkedKeys(), (std::vector<unsigned>{1999}));
  ASSERT_TRUE(set.remove(items[1999]));
  EXPECT_EQ(set.elems(ZelBTree::OUTER) + set.elems(ZelBTree::INNER), 0u);
  EXPECT_EQ(set.nodes(ZelBTree::INNER), 0u);
  EXPECT_EQ(set.nodes(ZelBTree::OUTER), 1u);
}

// Lazy removal from a node that keeps an element changes no other node; emptying a node
// merges it away, and an inner node left empty by that merge goes in turn.
TEST(BTreeTest, LazyRemovalActsOnlyOnEmptiedNodes) {
  Items items(400);
  Set4 set;
  for (unsigned key = 0; key < 400; ++key) set.add(items[key]);
  std::vector<int> before = set.leafCounts();
  // The first leaf holds several elements; removing one of them leaves the rest alone.
  ZelBTree::Node *leaf = set.first();
  ASSERT_GE(leaf->nNumOfElems, 2);
  const unsigned key = set.item(leaf, 0)->key;
  ASSERT_TRUE(set.remove(items[key], 1));
  before[0] -= 1;
  EXPECT_EQ(set.leafCounts(), before);
  // Emptying the first leaf merges it away.
  while (set.first()->nNumOfElems > 0 && set.leafCounts().size() == before.size()) {
    ASSERT_TRUE(set.remove(items[set.item(set.first(), 0)->key], 1));
  }
  EXPECT_LT(set.leafCounts().size(), before.size());
  set.checkedKeys();
  // Removing everything lazily still leaves a valid tree at each step.
  for (unsigned k = 0; k < 400; ++k) {
    set.remove(items[k], 1);
    set.checkedKeys();
  }
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(set.level(), 0);
}

// Cursors walk across inner nodes and leaves in both directions, start from a failed
// locate's gap, and stop at the ends.
TEST(BTreeTest, CursorsCrossNodeBoundariesInBothDirections) {
  Items items(1000);
  Set4 set;
  for (unsigned key = 0; key < 1000; key += 2) set.add(items[key]);
  ASSERT_GE(set.level(), 2);
  std::vector<unsigned> expected;
  for (unsigned key = 0; key < 1000; key += 2) expected.push_back(key);
  EXPECT_EQ(forwardWalk(set), expected);
  EXPECT_EQ(backwardWalk(set), expected);

  // From every gap, setToPrev reaches the greatest element below it.
  for (unsigned key = 1; key < 1000; key += 2) {
    Set4::Cursor cursor(set);
    ASSERT_FALSE(set.locate(items[key], cursor));
    ASSERT_TRUE(cursor.setToPrev());
    ASSERT_EQ(cursor.element()->key, key - 1);
  }
  // A gap at the end of a leaf that is not the last one: setToNext climbs to the separator.
  Set4::Cursor cursor(set);
  ZelBTree::Node *leaf = set.first();
  const unsigned lastInLeaf = set.item(leaf, leaf->nNumOfElems - 1)->key;
  ASSERT_FALSE(set.locate(items[lastInLeaf + 1], cursor));
  ASSERT_TRUE(cursor.setToNext());
  EXPECT_EQ(cursor.element()->key, lastInLeaf + 2);
  EXPECT_TRUE(set.locateElementWithGreaterKey(lastInLeaf, cursor));
  EXPECT_EQ(cursor.element()->key, lastInLeaf + 2);
  EXPECT_TRUE(set.locateElementWithLessKey(lastInLeaf + 3, cursor));
  EXPECT_EQ(cursor.element()->key, lastInLeaf + 2);
  EXPECT_FALSE(set.locateElementWithGreaterKey(998, cursor));
  EXPECT_FALSE(set.locateElementWithLessKey(0, cursor));

  // The walk stops at both ends and stays stopped.
  ASSERT_TRUE(cursor.setToLast());
  EXPECT_FALSE(cursor.setToNext());
  EXPECT_FALSE(cursor.isValid());
  ASSERT_TRUE(cursor.setToFirst());
  EXPECT_FALSE(cursor.setToPrev());
}

// Walks that edit the tree re-locate after each change: forward while removing (merges),
// backward while inserting (shifts and splits), each step landing on the right element.
TEST(BTreeTest, RelocatingWalksCrossMergesAndSplitsInBothDirections) {
  Items items(3000);
  Set4 set;
  for (unsigned key = 0; key < 3000; key += 2) set.add(items[key]);
  std::vector<unsigned> visited;
  Set4::Cursor cursor(set);
  for (bool more = cursor.setToFirst(); more;) {
    const unsigned key = cursor.element()->key;
    visited.push_back(key);
    if (key % 4 == 0) set.removeAt(cursor);
    more = set.locateElementWithGreaterKey(key, cursor);
  }
  ASSERT_EQ(visited.size(), 1500u);
  for (std::size_t i = 0; i < visited.size(); ++i) ASSERT_EQ(visited[i], 2 * i);
  ASSERT_EQ(set.checkedKeys().size(), 750u);

  visited.clear();
  for (bool more = cursor.setToLast(); more;) {
    const unsigned key = cursor.element()->key;
    visited.push_back(key);
    Set4::Cursor gap(set);
    ASSERT_FALSE(set.locate(items[key - 1], gap));
    set.addAt(items[key - 1], gap);
    more = set.locateElementWithLessKey(key - 1, cursor);
  }
  ASSERT_EQ(visited.size(), 750u);
  for (std::size_t i = 0; i < visited.size(); ++i) ASSERT_EQ(visited[i], 2998 - 4 * i);
  EXPECT_EQ(set.checkedKeys().size(), 1500u);
}

TEST(BTreeTest, RemoveAllLeavesOneEmptyLeaf) {
  Items items(500);
  Set4 set;
  for (unsigned key = 0; key < 500; ++key) set.add(items[key]);
  set.removeAll();
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(set.nodes(ZelBTree::INNER), 0u);
  EXPECT_EQ(set.nodes(ZelBTree::OUTER), 1u);
  set.checkedKeys();

  Set4 small;
  small.add(items[1]);
  ZelBTree::Node *leaf = small.root();
  small.removeAll();
  EXPECT_EQ(small.root(), leaf);
  EXPECT_TRUE(small.isEmpty());
  small.add(items[2]);
  EXPECT_EQ(small.checkedKeys(), (std::vector<unsigned>{2}));
}

TEST(BTreeTest, AllNodesDoVisitsEveryNodeOnce) {
  Items items(700);
  Set4 set;
  for (unsigned key = 0; key < 700; ++key) set.add(items[key]);
  std::set<ZelBTree::Node *> seen;
  int visits = 0;
  struct Visit {
    std::set<ZelBTree::Node *> *seen;
    int *visits;
  } visit{&seen, &visits};
  EXPECT_TRUE(set.allNodesDo(
      [](ZelBTree::Node *node, int, void *arg, ZelBTree *) {
        auto *v = static_cast<Visit *>(arg);
        v->seen->insert(node);
        ++*v->visits;
        return 1;
      },
      &visit));
  EXPECT_EQ(static_cast<unsigned>(visits), set.nodes(ZelBTree::INNER) + set.nodes(ZelBTree::OUTER));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(visits));
  EXPECT_FALSE(set.allNodesDo([](ZelBTree::Node *, int, void *, ZelBTree *) { return 0; }, nullptr));
}

// Adding an element whose key is present stores a second element next to the first, in
// order, wherever the present one stands.
TEST(BTreeTest, AddingAPresentKeyStoresASecondElement) {
  Items items(300);
  std::vector<Item> twins(300);
  Set4 set;
  for (unsigned key = 0; key < 300; ++key) set.add(items[key]);
  for (unsigned key = 0; key < 300; key += 7) {
    twins[key].key = key;
    set.add(&twins[key]);
  }
  std::vector<unsigned> keys = forwardWalk(set);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 300u + 43u);
  EXPECT_EQ(set.numberOfElements(), keys.size());
}

// ---- rebuild from a snapshot ----------------------------------------------------------

// Stored node references are addresses with their bits flipped, so that a reference that
// was not loaded cannot be followed.
constexpr std::uintptr_t STORED = ~std::uintptr_t{0};
ZelBTree::Node *store(ZelBTree::Node *node) {
  return reinterpret_cast<ZelBTree::Node *>(reinterpret_cast<std::uintptr_t>(node) ^ STORED);
}
ZelBTree::Node *load(ZelBTree::Node *ref, ZelBTree *) { return store(ref); }

struct StoredNodeOps : ZelGlobHeapKeySetNodeOps<ZelKeySetWord, 4, 4> {
  static constexpr ZelBTree::Node *(*loadOuterNode)(ZelBTree::Node *, ZelBTree *) = &load;
  static constexpr ZelBTree::Node *(*loadInnerNode)(ZelBTree::Node *, ZelBTree *) = &load;
};

class StorableSet : public BTreeChecker<ZelPtrKeySet<ItemKeyOps, StoredNodeOps>> {
public:
  // Turns every parent word and link into a stored reference, takes the snapshot and lets
  // go of the nodes.
  ZelBTree::Descriptor store() {
    std::vector<std::pair<Node *, int>> all;
    allNodesDo(
        [](Node *node, int scope, void *arg, ZelBTree *) {
          static_cast<std::vector<std::pair<Node *, int>> *>(arg)->emplace_back(node, scope);
          return 1;
        },
        &all);
    for (auto [node, scope] : all) {
      if (node != root()) node->pParent = ::store(node->pParent);
      if (scope == ZelBTree::INNER) {
        for (int i = 0; i <= node->nNumOfElems; ++i) *link(node, i) = ::store(*link(node, i));
      }
    }
    ZelBTree::Descriptor descriptor;
    setupDescriptor(&descriptor, &::store);
    setup(1);
    return descriptor;
  }
  void rebuild(const ZelBTree::Descriptor &descriptor) {
    cleanup(1);
    setup(&descriptor);
  }
};

TEST(BTreeTest, RebuildsFromASnapshotOfStoredNodes) {
  Items items(600);
  StorableSet original;
  std::vector<unsigned> expected;
  for (unsigned key = 0; key < 600; key += 3) {
    original.add(items[key]);
    expected.push_back(key);
  }
  ASSERT_GE(original.level(), 2);
  const unsigned innerNodes = original.nodes(ZelBTree::INNER);
  const ZelBTree::Descriptor descriptor = original.store();
  EXPECT_TRUE(original.isEmpty());

  StorableSet rebuilt;
  rebuilt.rebuild(descriptor);
  EXPECT_EQ(rebuilt.checkedKeys(), expected);
  EXPECT_EQ(rebuilt.nodes(ZelBTree::INNER), innerNodes);
  EXPECT_EQ(backwardWalk(rebuilt), expected);
  rebuilt.add(items[1]);
  EXPECT_TRUE(rebuilt.remove(items[300]));
  rebuilt.checkedKeys();
}

}  // namespace
