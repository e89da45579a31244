#include "engine/foundation/ZelDependenciesIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/foundation/ZelPart.h"

namespace {

struct Dependent {};
using Index = ZelDependenciesIndex<Dependent>;

class ZelDependenciesIndexTest : public ::testing::Test {
 protected:
  ZelPart::Structure structure;
  ZelImmStr a{"a", structure}, b{"b", structure}, c{"c", structure};
  std::vector<Dependent> dependents = std::vector<Dependent>(4);
};

// Whatever order they are added in, the dependents of a name come in address order, each
// once; a name's record goes with its last dependent and gives its use of the name back.
TEST_F(ZelDependenciesIndexTest, DependentsInAddressOrderEachOnce) {
  Index index;
  EXPECT_TRUE(index.isEmpty());
  EXPECT_EQ(index.locate(a.getHandle()), nullptr);
  for (int i : {2, 0, 3, 1, 2}) index.add(a.getHandle(), &dependents[i]);
  ASSERT_NE(index.locate(a.getHandle()), nullptr);
  const Index::Dependents &found = *index.locate(a.getHandle());
  ASSERT_EQ(found.size(), 4u);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), std::less<Dependent *>()));
  EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 2u) << "the record holds one use of its name";

  EXPECT_EQ(index.remove(b.getHandle(), &dependents[0]), 0) << "a name never registered";
  EXPECT_EQ(index.remove(a.getHandle(), &dependents[1]), 1);
  EXPECT_EQ(index.remove(a.getHandle(), &dependents[1]), 0) << "removed already";
  for (int i : {0, 2, 3}) EXPECT_EQ(index.remove(a.getHandle(), &dependents[i]), 1);
  EXPECT_EQ(index.locate(a.getHandle()), nullptr);
  EXPECT_TRUE(index.isEmpty());
  EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 1u);
}

// Dropping the record of one name leaves the others found with their dependents, whichever
// record goes first.
TEST_F(ZelDependenciesIndexTest, NamesStayApartThroughDrops) {
  Index index;
  index.add(a.getHandle(), &dependents[0]);
  index.add(b.getHandle(), &dependents[1]);
  index.add(c.getHandle(), &dependents[2]);
  index.add(c.getHandle(), &dependents[0]);
  index.remove(a.getHandle(), &dependents[0]);
  EXPECT_EQ(index.locate(a.getHandle()), nullptr);
  ASSERT_NE(index.locate(b.getHandle()), nullptr);
  EXPECT_EQ(*index.locate(b.getHandle()), Index::Dependents{&dependents[1]});
  ASSERT_NE(index.locate(c.getHandle()), nullptr);
  EXPECT_EQ(index.locate(c.getHandle())->size(), 2u);
  index.remove(c.getHandle(), &dependents[0]);
  index.remove(c.getHandle(), &dependents[2]);
  EXPECT_EQ(*index.locate(b.getHandle()), Index::Dependents{&dependents[1]});
  index.remove(b.getHandle(), &dependents[1]);
  EXPECT_TRUE(index.isEmpty());
}

}  // namespace
