// The 38 collection shapes of the engine: node policy, part, pool dimensions and node
// capacities. With pointer-sized words a leaf of C keys takes 24 + 8 × C bytes, an inner
// node of D keys 32 + 16 × D bytes, and the links start at 24 + 8 × D.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/foundation/ZelGlobHeapKeySet.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/tests/TestParts.h"

namespace {

using Admin = TestGlobPart<10>;
using Schedule = TestGlobPart<11>;
using Structure = TestGlobPart<12>;
using Request = TestThrdPart<13>;
// Fills the part argument of the heap rows, which draw on no pool; the pool test skips those rows
// before it looks at the part.
struct NoPart {};

// The sets store only addresses of these objects, so the content is never read.
struct Obj {
  void *word;
};

enum Policy { HEAP, GLOBAL_POOLS, THREAD_POOLS };

// An empty type that carries one shape as compile-time constants, so it can be passed around as a
// value at no cost. The policy selects the set type; with HEAP the part and both pool dimensions
// are ignored.
template <Policy P, class Part, unsigned LeafPoolDim, unsigned InnerPoolDim, int LeafKeys, int InnerKeys>
struct Row {
  static constexpr Policy POLICY = P;
  using PartType = Part;
  static constexpr int LEAF_KEYS = LeafKeys;
  static constexpr int INNER_KEYS = InnerKeys;
  using Set = std::conditional_t<
      P == HEAP, ZelGlobHeapPtrSet<Obj *, LeafKeys, InnerKeys>,
      std::conditional_t<P == GLOBAL_POOLS, ZelGlobPoolPtrSet<Obj *, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys>,
                         ZelThrdPoolPtrSet<Obj *, Part, LeafPoolDim, InnerPoolDim, LeafKeys, InnerKeys>>>;
};

template <class... Rows>
struct Table {
  // The comma fold calls f once per row, in table order. The callbacks use only the type of their
  // argument, through decltype, to reach the constants and the set type.
  template <class F>
  static void forEach(F f) {
    (f(Rows{}), ...);
  }
  static constexpr std::size_t SIZE = sizeof...(Rows);
};

using Shapes = Table<
    Row<HEAP, NoPart, 0, 0, 128, 32>, Row<HEAP, NoPart, 0, 0, 64, 4>, Row<HEAP, NoPart, 0, 0, 32, 8>,
    Row<GLOBAL_POOLS, Admin, 64, 32, 128, 64>, Row<GLOBAL_POOLS, Admin, 8, 4, 8, 4>,
    Row<GLOBAL_POOLS, Schedule, 64, 32, 128, 64>, Row<GLOBAL_POOLS, Schedule, 8, 4, 8, 4>,
    Row<GLOBAL_POOLS, Structure, 128, 64, 128, 64>, Row<GLOBAL_POOLS, Structure, 64, 32, 128, 64>,
    Row<GLOBAL_POOLS, Structure, 64, 32, 64, 32>, Row<GLOBAL_POOLS, Structure, 128, 32, 64, 8>,
    Row<GLOBAL_POOLS, Structure, 64, 16, 64, 8>, Row<GLOBAL_POOLS, Structure, 64, 8, 64, 8>,
    Row<GLOBAL_POOLS, Structure, 16, 4, 64, 8>, Row<GLOBAL_POOLS, Structure, 8, 4, 64, 8>,
    Row<GLOBAL_POOLS, Structure, 128, 32, 32, 8>, Row<GLOBAL_POOLS, Structure, 64, 16, 32, 8>,
    Row<GLOBAL_POOLS, Structure, 32, 8, 32, 8>, Row<GLOBAL_POOLS, Structure, 512, 16, 32, 4>,
    Row<GLOBAL_POOLS, Structure, 128, 64, 16, 4>, Row<GLOBAL_POOLS, Structure, 64, 16, 16, 4>,
    Row<GLOBAL_POOLS, Structure, 64, 8, 16, 4>, Row<GLOBAL_POOLS, Structure, 32, 8, 16, 4>,
    Row<GLOBAL_POOLS, Structure, 512, 256, 8, 4>, Row<GLOBAL_POOLS, Structure, 256, 128, 8, 4>,
    Row<GLOBAL_POOLS, Structure, 64, 32, 8, 4>, Row<GLOBAL_POOLS, Structure, 64, 16, 8, 4>,
    Row<GLOBAL_POOLS, Structure, 64, 8, 8, 4>, Row<GLOBAL_POOLS, Structure, 16, 8, 8, 4>,
    Row<GLOBAL_POOLS, Structure, 8, 4, 8, 4>, Row<GLOBAL_POOLS, Structure, 2, 1, 8, 4>,
    Row<GLOBAL_POOLS, Structure, 256, 64, 4, 4>, Row<GLOBAL_POOLS, Structure, 4, 4, 4, 4>,
    Row<THREAD_POOLS, Request, 512, 256, 128, 64>, Row<THREAD_POOLS, Request, 64, 32, 128, 64>,
    Row<THREAD_POOLS, Request, 64, 8, 16, 4>, Row<THREAD_POOLS, Request, 64, 16, 16, 4>,
    Row<THREAD_POOLS, Request, 64, 8, 8, 4>>;
// Stops the build when a row is lost or added by mistake: 3 heap rows, 2 for Admin, 2 for
// Schedule, 26 for Structure and 5 for Request.
static_assert(Shapes::SIZE == 38);

TEST(KeySetShapesTest, OperationsTablesCarryTheRowValues) {
  Shapes::forEach([](auto row) {
    using R = decltype(row);
    const ZelBTree::Ops &ops = R::Set::TableOps::cv_ops;
    const int c = R::LEAF_KEYS;
    const int d = R::INNER_KEYS;
    // Names the row in a failure message, since all rows run through the same assertions.
    SCOPED_TRACE(testing::Message() << "leaf " << c << ", inner " << d);
    EXPECT_EQ(ops.nElemSize, 8);
    EXPECT_EQ(ops.nOrder[ZelBTree::OUTER], c);
    EXPECT_EQ(ops.nOrder[ZelBTree::INNER], d);
    // For 8 leaf keys and 4 inner keys the links start at 24 + 32 = 56, a leaf takes 24 + 64 = 88
    // bytes and an inner node 32 + 64 = 96.
    EXPECT_EQ(ops.nLinkOffset, 24 + 8 * d);
    EXPECT_EQ(ops.nNodeSize[ZelBTree::OUTER], 24 + 8 * c);
    EXPECT_EQ(ops.nNodeSize[ZelBTree::INNER], 32 + 16 * d);
    // Sets of plain pointers register neither a load nor an update function, for inner nodes or
    // for leaves.
    for (int scope : {ZelBTree::INNER, ZelBTree::OUTER}) {
      EXPECT_EQ(ops.funcLoadNode[scope], nullptr);
      EXPECT_EQ(ops.funcHandleNodeUpdate[scope], nullptr);
    }
  });
}

// In each part all shapes of one node size draw on that size's one pool, and no leaf size
// equals an inner-node size, so leaves and inner nodes never share a pool.
TEST(KeySetShapesTest, ShapesOfOneNodeSizeShareOnePoolOfTheirPart) {
  // Sets of sizes per part, so that rows repeating a node size count once. Structure's 26 rows
  // come down to 6 leaf sizes and 4 inner sizes, that is 10 pools.
  std::map<const void *, std::set<int>> leafSizes;
  std::map<const void *, std::set<int>> innerSizes;
  Shapes::forEach([&](auto row) {
    using R = decltype(row);
    if constexpr (R::POLICY != HEAP) {
      const void *part = &typeid(typename R::PartType);
      leafSizes[part].insert(24 + 8 * R::LEAF_KEYS);
      innerSizes[part].insert(32 + 16 * R::INNER_KEYS);
    }
  });
  for (auto &[part, leaves] : leafSizes) {
    for (int size : innerSizes[part]) EXPECT_EQ(leaves.count(size), 0u) << size;
  }
  // The smallest leaf has 4 keys, 24 + 32 = 56 bytes, and the largest 128 keys, 24 + 1024 = 1048.
  // Inner nodes run from 4 keys, 32 + 64 = 96, to 64 keys, 32 + 1024 = 1056.
  EXPECT_EQ(leafSizes[&typeid(Structure)], (std::set<int>{56, 88, 152, 280, 536, 1048}));
  EXPECT_EQ(innerSizes[&typeid(Structure)], (std::set<int>{96, 160, 544, 1056}));

  Admin::Object admin;
  Schedule::Object schedule;
  Structure::Object structure;
  Request::Object request;
  auto pools = [&](const void *part) { return leafSizes[part].size() + innerSizes[part].size(); };
  // The pools are counted before any set is built, so constructing the part must already have
  // created one for each node size. A new row with a new size raises both sides together, except
  // for the fixed 5 of Request.
  EXPECT_EQ(admin.numberOfPools(), pools(&typeid(Admin)));
  EXPECT_EQ(schedule.numberOfPools(), pools(&typeid(Schedule)));
  EXPECT_EQ(structure.numberOfPools(), pools(&typeid(Structure)));
  EXPECT_EQ(request.numberOfPools(), pools(&typeid(Request)));
  EXPECT_EQ(request.numberOfPools(), 5u);  // 1048, 152, 88 leaves; 1056, 96 inner nodes

  // Every shape works over its part and gives its nodes back.
  std::vector<Obj> objects(3000);
  Shapes::forEach([&](auto row) {
    typename decltype(row)::Set set;
    // Even leaves of 128 keys cannot hold 3000 objects in one node, so every shape has to allocate
    // inner nodes as well. The set is local to the callback and returns its nodes before the next
    // row starts.
    for (auto &object : objects) set.add(&object);
    EXPECT_EQ(set.numberOfElements(), objects.size());
  });
  for (ZelMemAlloc *part : std::vector<ZelMemAlloc *>{&admin, &schedule, &structure, &request}) {
    // A segment is given back when its last block returns, so a single node left behind in any
    // shape would show up here.
    EXPECT_EQ(part->numberOfPoolSegments(), 0u);
  }
}

}  // namespace
