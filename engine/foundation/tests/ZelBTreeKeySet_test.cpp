// Key sets over the B-tree: key operations, pointer sets ordered by address, collections
// keyed by interned-id handles, copies, and the operations tables of the heap sets.
#include "engine/foundation/ZelBTreeKeySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/ZelGlobHeapKeySet.h"
#include "engine/foundation/ZelObjectCollByIdKeyOps.h"

namespace {

struct Object {
  int value;
};

using ObjectSet = ZelGlobHeapPtrSet<Object *, 8, 4>;

template <class Set>
std::vector<typename Set::Elem> elements(const Set &set) {
  std::vector<typename Set::Elem> result;
  typename Set::Cursor cursor(set);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) result.push_back(cursor.element());
  return result;
}

// Objects scattered over memory in an order unrelated to their addresses.
std::vector<Object *> scattered(std::vector<Object> &storage) {
  std::vector<Object *> pointers;
  for (auto &object : storage) pointers.push_back(&object);
  std::reverse(pointers.begin(), pointers.end());
  std::rotate(pointers.begin(), pointers.begin() + static_cast<long>(pointers.size() / 3), pointers.end());
  return pointers;
}

TEST(KeySetTest, PointerSetWalksInAscendingAddressOrder) {
  std::vector<Object> storage(300);
  ObjectSet set;
  for (Object *object : scattered(storage)) set.add(object);
  std::vector<Object *> walked = elements(set);
  ASSERT_EQ(walked.size(), storage.size());
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(), std::less<Object *>()));
}

TEST(KeySetTest, RemoveAndContainsFollowMembership) {
  std::vector<Object> storage(50);
  ObjectSet set;
  for (int i = 0; i < 50; i += 2) set.add(&storage[i]);
  const std::vector<Object *> before = elements(set);
  EXPECT_FALSE(set.remove(&storage[1]));  // absent: nothing changes
  EXPECT_EQ(elements(set), before);
  EXPECT_TRUE(set.contains(&storage[4]));
  EXPECT_TRUE(set.remove(&storage[4]));
  EXPECT_FALSE(set.contains(&storage[4]));
  EXPECT_FALSE(set.remove(&storage[4]));
  set.add(&storage[4]);
  EXPECT_TRUE(set.contains(&storage[4]));
  EXPECT_EQ(elements(set), before);
}

TEST(KeySetTest, CopiesAreIndependentWithTheSameElementsInOrder) {
  std::vector<Object> storage(200);
  ObjectSet set;
  for (Object *object : scattered(storage)) set.add(object);
  ObjectSet copy(set);
  EXPECT_EQ(elements(copy), elements(set));
  copy.remove(&storage[7]);
  EXPECT_TRUE(set.contains(&storage[7]));

  ObjectSet assigned;
  assigned.add(&storage[0]);
  assigned = set;
  EXPECT_EQ(elements(assigned), elements(set));
  const ObjectSet &same = assigned;
  assigned = same;  // self-assignment keeps the content
  EXPECT_EQ(elements(assigned), elements(set));
  set.removeAll();
  EXPECT_EQ(assigned.numberOfElements(), 200u);
}

TEST(KeySetTest, AddFromInsertsOnlyAbsentKeys) {
  std::vector<Object> storage(100);
  ObjectSet a;
  ObjectSet b;
  for (int i = 0; i < 60; ++i) a.add(&storage[i]);
  for (int i = 40; i < 100; ++i) b.add(&storage[i]);
  a.addFrom(b);
  EXPECT_EQ(a.numberOfElements(), 100u);
  const std::vector<Object *> merged = elements(a);
  EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), std::less<Object *>()));
}

// Interned ids: one handle per distinct text, handed out at addresses unrelated to the
// alphabetical order of the texts.
struct Handle {
  std::string text;
};

class Id {
public:
  explicit Id(Handle *handle) : iv_pHandle(handle) {}
  Handle *getHandle() const { return iv_pHandle; }

private:
  Handle *iv_pHandle;
};

class Named {
public:
  explicit Named(Handle *handle) : iv_id(handle) {}
  virtual ~Named() = default;
  virtual const Id &getId() const { return iv_id; }

private:
  Id iv_id;
};

// The id is read through the accessor of the part of the object that carries it.
class Resource : public Named {
public:
  using Named::Named;
};

TEST(KeySetTest, IdCollectionIsOrderedByHandleAddressAndKeyedByHandle) {
  std::vector<Handle> handles = {{"delta"}, {"alpha"}, {"charlie"}, {"bravo"}};
  std::vector<Resource> resources;
  for (auto &handle : handles) resources.emplace_back(&handle);
  ZelGlobHeapPtrKeySet<ZelObjectCollByIdKeyOps<Resource>, 4, 4> set;
  for (auto &resource : resources) set.add(&resource);
  std::vector<Handle *> walked;
  for (Resource *resource : elements(set)) walked.push_back(resource->getId().getHandle());
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(), std::less<Handle *>()));
  EXPECT_EQ(walked.front()->text, "delta");  // lowest address, not the lowest text

  // Another object with the same id text shares the handle and so the key.
  Resource twin(&handles[2]);
  EXPECT_TRUE(set.contains(&twin));
  ZelGlobHeapPtrKeySet<ZelObjectCollByIdKeyOps<Resource>, 4, 4>::Cursor cursor(set);
  ASSERT_TRUE(set.locate(&twin, cursor));
  EXPECT_EQ(cursor.element(), &resources[2]);
  EXPECT_TRUE(set.remove(&twin));  // removes the object whose id has that handle
  EXPECT_FALSE(set.contains(&resources[2]));
  EXPECT_TRUE(set.containsElementWithKey(&handles[0]));
}

// Elements, links and the node header are words of a pointer's size: a leaf of C elements
// is 24 + 8 × C bytes and an inner node of D elements 32 + 16 × D bytes.
TEST(KeySetTest, HeapSetTablesUsePointerSizedWords) {
  static_assert(sizeof(void *) == 8, "the engine runs on 64-bit systems");
  static_assert(ZelBTree::NODE_HEADER_SIZE == 24);
  const ZelBTree::Ops &ops = ZelGlobHeapPtrSet<Object *, 128, 32>::TableOps::cv_ops;
  EXPECT_EQ(ops.nElemSize, 8);
  EXPECT_EQ(ops.nOrder[ZelBTree::OUTER], 128);
  EXPECT_EQ(ops.nOrder[ZelBTree::INNER], 32);
  EXPECT_EQ(ops.nLinkOffset, 24 + 8 * 32);
  EXPECT_EQ(ops.nNodeSize[ZelBTree::OUTER], 1048);
  EXPECT_EQ(ops.nNodeSize[ZelBTree::INNER], 544);
  for (int scope : {ZelBTree::INNER, ZelBTree::OUTER}) {
    EXPECT_EQ(ops.funcLoadNode[scope], nullptr);
    EXPECT_EQ(ops.funcHandleNodeUpdate[scope], nullptr);
  }
  // A pointer survives the trip through the tree whole, high bits included.
  auto *high = reinterpret_cast<Object *>(std::uintptr_t{0x7fff'1234'5678'9ab8});
  ZelGlobHeapPtrSet<Object *, 128, 32> set;
  set.add(high);
  EXPECT_TRUE(set.contains(high));
  EXPECT_EQ(elements(set).front(), high);
}

}  // namespace
