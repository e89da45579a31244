// Reference counts and destruction, and the trees a change of an object touches.
#include <gtest/gtest.h>

#include <memory>

#include "daemon/model/testing/TestKinds.h"

namespace {

// The tests take and drop references by hand and ask Destructions whether the object still exists,
// since a destroyed object cannot be asked. An object goes only when it is marked for deletion and
// nothing holds it any more, be it a reference, the engine or a link in the model.
class RefCounts : public ::testing::Test {
 protected:
  void TearDown() override { clearRetired(); }
};

TEST_F(RefCounts, AnUnmarkedObjectOutlivesItsLastReference) {
  auto *object = new TestGroup("g");
  object->upRef(false, false);
  object->decRef(false);
  ASSERT_TRUE(Destructions::alive(object));
  // With the count already at zero, the mark and the destruction happen in one call.
  object->deleteSelf();
  EXPECT_FALSE(Destructions::alive(object));
}

TEST_F(RefCounts, TheLastHolderDestroysAMarkedObject) {
  auto *object = new TestGroup("g");
  object->upRef(false, false);
  object->upRef(false, false);
  // Two references are out, so this only marks the object. The first decRef takes the count to 1
  // and the second, reaching 0, destroys it.
  object->deleteSelf();
  object->decRef(false);
  ASSERT_TRUE(Destructions::alive(object));
  object->decRef(false);
  EXPECT_FALSE(Destructions::alive(object));
}

TEST_F(RefCounts, DecRefWithTheLockHeldReleasesItOnlyWhenItDestroys) {
  auto *object = new TestGroup("g");
  object->upRef(false, false);
  object->upRef(false, false);
  {
    std::lock_guard<std::mutex> guard(object->its_Lock);
    // Set directly, because this step should mark the object and do nothing else.
    object->its_DeleteMe = true;
  }
  object->its_Lock.lock();
  object->decRef(true);  // not the last: the caller keeps its lock
  object->its_Lock.unlock();
  object->its_Lock.lock();
  // No unlock may follow, as the mutex was a member of the destroyed object.
  object->decRef(true);  // the last: the object goes, with the lock
  EXPECT_FALSE(Destructions::alive(object));
}

TEST_F(RefCounts, AForcedReferenceIsRefusedOnAMarkedObject) {
  TestGroup object("g");
  object.setDeleteMe(true);
  // A refused reference leaves the count alone, so the caller must not pair it with a decRef.
  EXPECT_FALSE(object.upRef(false, true));
  EXPECT_EQ(object.getRefCt(), 0u);
  object.setDeleteMe(false);
  EXPECT_TRUE(object.upRef(false, true));
  object.decRef(false);
}

TEST_F(RefCounts, AnObjectInUseByTheEngineWaitsForItsRelease) {
  auto *object = new TestGroup("g");
  object->inUse(true);
  object->deleteSelf();
  ASSERT_TRUE(Destructions::alive(object));
  // The release itself completes the deletion asked for earlier.
  object->inUse(false);
  EXPECT_FALSE(Destructions::alive(object));
}

TEST_F(RefCounts, AReferencedObjectWaitsUntilItIsUnlinked) {
  TestEquivalency holder("e");
  auto *group = new TestGroup("g");
  TestResource member("m", WQT_TYPE_FIXED);
  group->addMember(&member);  // a group with members is referenced
  group->deleteSelf();
  ASSERT_TRUE(Destructions::alive(group));
  group->rmvMember(&member);
  // Unlike the engine's release, removing the last member does not destroy the marked group, so
  // the deletion has to be asked for again.
  group->deleteMe(false);
  EXPECT_FALSE(Destructions::alive(group));
}

TEST_F(RefCounts, ARootKnownToTheEngineIsNotDestroyed) {
  auto *root = new Root(nullptr);
  root->setDefinedToKARV(true);
  root->deleteSelf();
  EXPECT_FALSE(root->isGone());
  // This only lifts the bar; the next call does the destroying.
  root->setDefinedToKARV(false);
  root->deleteMe(false);  // destroyed now
}

TEST_F(RefCounts, ARootIsReferencedByTheGroupWhoseTreeItIs) {
  Root root(nullptr);
  TestGroup group("g", &root);
  // Naming the root in the group's constructor does not make it referenced; setBase does.
  EXPECT_TRUE(root.notReferenced(false));
  root.setBase(&group);
  EXPECT_FALSE(root.notReferenced(false));
  group.setRoot(nullptr);
  EXPECT_TRUE(root.notReferenced(false));
}

TEST_F(RefCounts, AResourceInAGroupTouchesThatTreeOnce) {
  Root root(nullptr);
  TestResource resource("r", WQT_TYPE_FIXED);
  resource.setInGroup(true);
  resource.setRootOf(&root);
  ResList trees;
  resource.getTrees(trees, nullptr);
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees.front(), &root);
  EXPECT_EQ(root.getRefCt(), 1u);
  // getTrees takes a reference for each tree it lists, and the caller has to give it back.
  root.decRef(false);
}

TEST_F(RefCounts, AdjacentDuplicateTreesAreRemovedWithTheirReferences) {
  Root shared(nullptr), other(nullptr);
  TestEquivalency equivalency("e");
  TestGroup first("g1", &shared), second("g2", &shared);
  equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &first, false);
  equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &second, false);
  ResList trees;
  equivalency.getTrees(trees, nullptr);
  ASSERT_EQ(trees.size(), 1u);
  // Both groups lead to the same root. The second entry was dropped together with its reference,
  // leaving 2 - 1 = 1.
  EXPECT_EQ(shared.getRefCt(), 1u);
  shared.decRef(false);

  // Not adjacent: each entry keeps its reference.
  ResList mixed;
  appendTree(mixed, &shared);
  appendTree(mixed, &other);
  appendTree(mixed, &shared);
  // Only neighbours are compared, so shared, other, shared stays at three entries, with two
  // references on the shared root and one on the other.
  dedupeTrees(mixed);
  EXPECT_EQ(mixed.size(), 3u);
  EXPECT_EQ(shared.getRefCt(), 2u);
  for (ResBase *root : mixed) root->decRef(false);
}

}  // namespace
