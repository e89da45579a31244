// Dynamic pointer collections: lazily created sets and removal-safe walks.
#include "engine/foundation/ZelDynamicPtrColl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/tests/TestParts.h"

namespace {

using Part = TestGlobPart<3>;
struct Dependent {
  int value = 0;
};
using Coll = ZelDynamicPtrColl<Part, Dependent>;

class DynamicPtrCollTest : public ::testing::Test {
protected:
  // Counts the segments in the pool of iv_part, which is where the collections get the memory for
  // their sets; 0 means that everything was given back.
  unsigned segments() const { return iv_part.numberOfPoolSegments(); }
  Part::Object iv_part;
};

TEST_F(DynamicPtrCollTest, EmptyCollectionIsTwoWordsAndAllocatesNothing) {
  static_assert(sizeof(Coll) == 2 * sizeof(void *));
  Dependent d;
  Coll coll;
  EXPECT_EQ(coll.remove(&d), 0);
  EXPECT_EQ(coll.contains(&d), 0);
  EXPECT_EQ(coll.isEmpty(), 1);
  EXPECT_EQ(segments(), 0u);
}

TEST_F(DynamicPtrCollTest, SetIsCreatedByTheFirstAddAndFreedByTheLastRemove) {
  Dependent d;
  Coll coll;
  coll.add(&d);
  coll.add(&d);
  EXPECT_EQ(coll.isEmpty(), 0);
  EXPECT_EQ(coll.contains(&d), 1);
  EXPECT_GT(segments(), 0u);
  // The second add of &d stored nothing, so this single remove empties the collection.
  EXPECT_EQ(coll.remove(&d), 1);  // one element only: the set goes with it
  EXPECT_EQ(coll.isEmpty(), 1);
  EXPECT_EQ(segments(), 0u);
}

TEST_F(DynamicPtrCollTest, RemovalWalkVisitsEachElementOnceInAddressOrder) {
  std::vector<Dependent> dependents(200);
  Coll coll;
  // Added from the highest address down, so the ascending order checked below cannot come from the
  // order of insertion.
  for (auto it = dependents.rbegin(); it != dependents.rend(); ++it) coll.add(&*it);
  std::vector<Dependent *> visited;
  {
    Coll::RemoveCursor cursor(coll);
    // Each pass starts again at the lowest address left, so removing the current element is what
    // advances the walk. After the 200th removal setToFirst returns 0.
    while (cursor.setToFirst()) {
      visited.push_back(cursor.element());
      coll.remove(cursor.element());
    }
  }
  ASSERT_EQ(visited.size(), dependents.size());
  EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end(), std::less<Dependent *>()));
  EXPECT_EQ(coll.isEmpty(), 1);
  // The cursor is gone: a new one may walk again.
  coll.add(&dependents[0]);
  Coll::RemoveCursor again(coll);
  EXPECT_EQ(again.setToFirst(), 1);
  coll.remove(again.element());
  EXPECT_EQ(again.setToFirst(), 0);
}

TEST_F(DynamicPtrCollTest, WalkEndsWhenTheActionDestroysTheCollection) {
  std::vector<Dependent> dependents(10);
  auto coll = std::make_unique<Coll>();
  for (auto &d : dependents) coll->add(&d);
  // Has to cope with outliving the collection, which the loop body destroys while this cursor is
  // still in use.
  Coll::RemoveCursor cursor(*coll);
  int passes = 0;
  while (cursor.setToFirst()) {
    ++passes;
    // Ten elements are still registered here. The next setToFirst returns 0 instead of reaching
    // for them, hence one pass, and the set's memory goes back to the pool.
    coll.reset();
  }
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(segments(), 0u);
}  // the cursor's destructor leaves the destroyed collection alone

TEST_F(DynamicPtrCollTest, CursorWalksAPopulatedCollection) {
  std::vector<Dependent> dependents(50);
  Coll coll;
  for (auto &d : dependents) coll.add(&d);
  // Unlike RemoveCursor, this one steps with setToNext and needs no removal to advance, so all 50
  // elements are still there after the walk.
  Coll::Cursor cursor(coll);
  int count = 0;
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) ++count;
  EXPECT_EQ(count, 50);
  for (auto &d : dependents) coll.remove(&d);
}

TEST_F(DynamicPtrCollTest, BrokenWalksStopTheEngine) {
  Dependent d;
  Coll coll;
  coll.add(&d);
  // An action that leaves its element in place.
  EXPECT_DEATH(
      {
        Coll::RemoveCursor cursor(coll);
        while (cursor.setToFirst()) {
        }
      },
      "engine contract violated");
  // Two remove cursors on one collection.
  EXPECT_DEATH(
      {
        Coll::RemoveCursor outer(coll);
        Coll::RemoveCursor inner(coll);
      },
      "engine contract violated");
  // Both death statements ran in child processes, so d is still in this collection.
  coll.remove(&d);
}

}  // namespace
