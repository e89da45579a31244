// The tree protocol of a model change: LockTrees, then informKARV, with the engine queue
// disabled and with an engine.
#include <gtest/gtest.h>

#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Root.h"
#include "daemon/model/testing/ModelHostFake.h"
#include "daemon/model/testing/TestKinds.h"

namespace {

// A tree with a valid base group, as getTrees collects it (one list reference).
struct Tree {
  // The host stays null in the tests with a disabled queue; the fixture's tests pass their model,
  // which leads the root to the served queue.
  explicit Tree(ModelHost *host = nullptr) : root(host), group("g", &root) {
    root.setBase(&group);
    root.setValid(true, false);
  }
  // The list's references have to be given back: informKARV does so and empties the list, and so
  // does a LockTrees that is refused.
  ResList collect() {
    ResList trees;
    group.getTrees(trees, nullptr);
    return trees;
  }
  // Must stay before the group, whose constructor is given the root's address; members are built
  // in declaration order and destroyed in reverse.
  Root root;
  TestGroup group;
};

TEST(TreeProtocolDisabled, AnEmptyListNeedsNothing) {
  KARVQ queue;
  ResList none;
  EXPECT_TRUE(queue.LockTrees(none));
}

TEST(TreeProtocolDisabled, LockAndInformLeaveTheRootsAsTheyWere) {
  KARVQ queue;
  Tree a, b;
  ResList trees = a.collect();
  // Adds the second root to the same list, so that one lock and one inform cover both trees.
  b.group.getTrees(trees, nullptr);
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_TRUE(queue.LockTrees(trees));
  EXPECT_TRUE(a.root.isLock());
  EXPECT_TRUE(a.root.isDisabled());
  EXPECT_EQ(a.root.getRefCt(), 2u);  // list and lock references
  // True says the roots were locked, so the lock's reference goes back along with the list's: 2 to
  // 0. With false, further down, only the list's goes: 1 to 0.
  queue.informKARV(trees, true);
  EXPECT_TRUE(trees.empty());
  for (Root *root : {&a.root, &b.root}) {
    EXPECT_FALSE(root->isLock());
    EXPECT_FALSE(root->isDisabled());
    EXPECT_EQ(root->getRefCt(), 0u);
  }
  // Roots collected but never locked give back only their list references.
  ResList collected = a.collect();
  EXPECT_EQ(a.root.getRefCt(), 1u);
  queue.informKARV(collected, false);
  EXPECT_EQ(a.root.getRefCt(), 0u);
}

// The roots' engine queue is the served one; the engine file is loaded when the test says.
class TreeProtocol : public ::testing::Test {
 protected:
  TreeProtocol() { model.queue = &served.queue; }
  ModelHostFake model;
  // Declared before the queue because the queue's callback reads it; the queue's thread is then
  // joined before the flag is destroyed.
  std::atomic<bool> engineFileLoaded{false};
  ServedQueue served{[this] { return engineFileLoaded.load(); }};
};

TEST_F(TreeProtocol, ADefinedTreeIsLockedChangedAndUnlocked) {
  Tree tree(&model);
  tree.root.setDefinedToKARV(true);
  ResList trees = tree.collect();
  ASSERT_TRUE(served.queue.LockTrees(trees));
  EXPECT_TRUE(tree.root.isLock());
  EXPECT_EQ(tree.root.getRefCt(), 2u);
  served.queue.informKARV(trees, true);
  ASSERT_TRUE(served.sawCalls(3));
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{LOCK_TREES, UNLOCK_TREE, CHANGE_TREE}));
  // The tree is a local and is destroyed before the fixture's queue, so the test must not end
  // while queued work still holds a reference on it.
  ASSERT_TRUE(waitFor([&] { return tree.root.getRefCt() == 0; }));
  EXPECT_FALSE(tree.root.isLock());
}

TEST_F(TreeProtocol, ARefusedLockUnlocksAndGivesTheListBack) {
  Tree tree(&model);
  tree.root.setDefinedToKARV(true);
  served.setResult(LOCK_TREES, RC_NOGO);
  ResList trees = tree.collect();
  // The refusal is undone before LockTrees returns, hence no wait: the root is unlocked, both its
  // references are back and the list is empty, which leaves nothing to pass to informKARV.
  EXPECT_FALSE(served.queue.LockTrees(trees));
  EXPECT_TRUE(trees.empty());
  EXPECT_FALSE(tree.root.isLock());
  EXPECT_EQ(tree.root.getRefCt(), 0u);
}

TEST_F(TreeProtocol, ANewTreeIsDefinedAfterWaitingForTheEngineProgram) {
  Tree tree(&model);
  int pauses = 0;
  // Stands in for the real sleep and counts. The engine file is never reported loaded at first, so
  // the wait runs to its bound, 11 pauses of 2 seconds or 22 seconds in all, and the tree is
  // defined even so.
  served.queue.setPause([&](unsigned seconds) {
    EXPECT_EQ(seconds, 2u);
    ++pauses;
  });
  ResList trees = tree.collect();
  served.queue.informKARV(trees, false);
  EXPECT_EQ(pauses, 11);
  EXPECT_EQ(served.calls(), std::vector<karv_calls_t>{DEFINE_TREE});
  EXPECT_TRUE(tree.root.isDefinedToKARV());

  // With the file reported loaded, the second tree is defined without a pause and the count stays
  // at 11.
  engineFileLoaded = true;
  Tree second(&model);
  ResList more = second.collect();
  served.queue.informKARV(more, false);
  EXPECT_EQ(pauses, 11);
  tree.root.setDefinedToKARV(false);
  second.root.setDefinedToKARV(false);
}

TEST_F(TreeProtocol, ATreeThatBecameInvalidIsDeleted) {
  Tree tree(&model);
  tree.root.setDefinedToKARV(true);
  tree.root.setValid(false, false);
  ResList trees = tree.collect();
  ASSERT_TRUE(served.queue.LockTrees(trees));
  served.queue.informKARV(trees, true);
  ASSERT_TRUE(served.sawCalls(4));
  // TEST_TREE has no result set, so the fake answers RC_OK and DELETE_TREE follows. The next test
  // has it refused, which leads to DEACTIVATE_TREE instead.
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{LOCK_TREES, UNLOCK_TREE, TEST_TREE, DELETE_TREE}));
  ASSERT_TRUE(waitFor([&] { return !tree.root.isDefinedToKARV() && tree.root.getRefCt() == 0; }));
}

TEST_F(TreeProtocol, AnInvalidTreeTheEngineCannotDropIsDeactivatedOnceAndDeletedOnceDown) {
  Tree tree(&model);
  tree.root.setDefinedToKARV(true);
  tree.root.setValid(false, false);
  served.setResult(TEST_TREE, RC_NOGO);
  // The first round has TEST_TREE refused and deactivates the tree. The second is refused too but
  // does not deactivate again, so the two rounds make three calls, not four.
  for (int i = 0; i < 2; ++i) {
    tree.root.its_WorkCt++;  // as the tree protocol counts the work it queues
    served.queue.enqueue(new ResWork(&tree.root, DELETE_TREE), false);
  }
  ASSERT_TRUE(served.sawCalls(3));
  // Three logged calls do not prove that no fourth is coming, so the queue has to be empty and the
  // references back before the calls are compared.
  ASSERT_TRUE(waitFor([&] { return served.queue.pending() == 0 && tree.root.getRefCt() == 0; }));
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{TEST_TREE, DEACTIVATE_TREE, TEST_TREE}));

  // The top group reported online changes nothing; reported offline, the tree goes.
  tree.root.baseStateReported(WQT_OPSTATE_ONLINE);
  served.setResult(TEST_TREE, RC_OK);
  // Offline comes with a second state bit set and must still count as offline. It brings the
  // fourth and fifth calls, a TEST_TREE that now succeeds and the DELETE_TREE; the online report
  // before it added none.
  tree.root.baseStateReported(static_cast<wqt_opstate_t>(WQT_OPSTATE_OFFLINE | WQT_OPSTATE_MANUAL_MODE));
  ASSERT_TRUE(served.sawCalls(5));
  ASSERT_TRUE(waitFor([&] { return !tree.root.isDefinedToKARV() && tree.root.getRefCt() == 0; }));
  EXPECT_EQ(served.calls(),
            (std::vector<karv_calls_t>{TEST_TREE, DEACTIVATE_TREE, TEST_TREE, TEST_TREE, DELETE_TREE}));
}

TEST_F(TreeProtocol, AProblemFoundInAChangedTreeHasTheTreeProcessedOnceMore) {
  Tree tree(&model);
  tree.root.setDefinedToKARV(true);
  // Only the address is used, as a problem record. The fake hands its problems over once and keeps
  // none, so the check after the second CHANGE_TREE finds nothing and the processing stops there.
  int problem = 0;
  {
    std::lock_guard<std::mutex> guard(served.log->lock);
    served.log->problems.push_back(&problem);
  }
  tree.root.setChanged();
  KarvArgs args;
  args.a = karvPtr(&tree.root);
  EXPECT_EQ(served.queue.invokeKARV(CHANGE_TREE, true, args), RC_OK);
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{CHANGE_TREE, CHANGE_TREE}));
  EXPECT_FALSE(tree.root.isChanged());
  tree.root.setDefinedToKARV(false);
  std::list<void *> none;
  served.queue.processActions(none);  // ends the sequence the second change opened
}

TEST_F(TreeProtocol, TheEngineStartDefinesAValidTreeOnceTheEngineFileWasLoaded) {
  Tree valid(&model), invalid(&model);
  invalid.root.setValid(false, false);
  // Lives on the stack because it is handed straight to doKARVWork and never queued; the queue
  // destroys the items it is given.
  ResWork start(&valid.root, START_KARV);
  valid.root.doKARVWork(&start, true);
  EXPECT_TRUE(served.calls().empty()) << "not before the engine file was loaded";
  sKARVInitialized = true;
  // Both roots get the same item although its target is the valid one. The single DEFINE_TREE
  // below, for the valid root, shows that the invalid root makes no such call.
  for (Root *root : {&valid.root, &invalid.root}) root->doKARVWork(&start, true);
  sKARVInitialized = false;
  EXPECT_EQ(served.objectsOf(DEFINE_TREE), std::vector<void *>{&valid.root});
  EXPECT_TRUE(valid.root.isDefinedToKARV());
  EXPECT_EQ(valid.root.its_WorkCt, 0) << "the start's own item is not counted";
  valid.root.setDefinedToKARV(false);
  std::list<void *> none;
  served.queue.processActions(none);  // ends the sequence the start opened on this thread
}

}  // namespace
