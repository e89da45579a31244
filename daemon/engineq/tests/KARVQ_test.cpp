// The engine work queue: disabled until the bridge exists, then one engine sequence per
// batch, inline invocations in sequences of their own, and deferred destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/testing/TestKinds.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelSysMsg.h"

namespace {

// Tells of its own destruction through a flag the test owns, so the flag must outlive the item.
class DestroyedWork : public ResWork {
 public:
  DestroyedWork(ResBase *target, bool *destroyed) : ResWork(target, MODIFY_ATTRIBUTES), destroyed_(destroyed) {}
  ~DestroyedWork() override { *destroyed_ = true; }

 private:
  bool *destroyed_;
};

// A target whose engine work joins the queue thread's sequence.
class EngineTarget : public TestGroup {
 public:
  EngineTarget() : TestGroup("target") {}
  // Turns the item's reason into a bridge call that asks for no sequence of its own, so it joins
  // the one the serving thread has open, or opens it. The counter goes up only after the call has
  // returned.
  void doKARVWork(ResWork *work, bool) override {
    gpKARVQ->invokeKARV(static_cast<karv_calls_t>(work->getReason()), false);
    ran.fetch_add(1);
  }
  std::atomic<int> ran{0};
};

TEST(EngineQueueDisabled, ItemsAreDestroyedAndCallsAnswerNogo) {
  KARVQ queue;
  EXPECT_FALSE(queue.enabled());
  TestGroup target("t");
  bool destroyed = false;
  queue.enqueue(new DestroyedWork(&target, &destroyed), false);
  // Checked without a wait: a disabled queue destroys the item inside enqueue, on the caller's
  // thread, and the item's reference on its target goes back with it.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(target.getRefCt(), 0u);
  EXPECT_EQ(queue.pending(), 0u);
  queue.enqueue(nullptr, false);
  EXPECT_EQ(queue.invokeKARV(DEFINE_TREE, true), RC_NOGO);
  EXPECT_EQ(queue.invokeKARV(REJECT_ACTION, false), RC_NOGO);
  EXPECT_TRUE(queue.dequeue(nullptr));
}

TEST(EngineQueueDisabled, WithoutABridgeTheThreadOnlyAnnouncesItself) {
  KARVQ queue;
  // Cleared first, so that a true value afterwards can only come from startQueue. The flag is
  // global and is cleared again at the end for the tests that follow.
  gKARVQ = false;
  KARVQ::setBridgeFactory(nullptr);
  queue.startQueue();
  EXPECT_TRUE(gKARVQ.load());
  EXPECT_FALSE(queue.enabled());
  gKARVQ = false;
}

TEST(EngineQueueServed, ItemsQueuedTogetherRunInOneSequence) {
  // Declared outside the inner block so that it outlives the queue, whose thread is joined when
  // the block ends.
  EngineTarget target;
  {
    ServedQueue served;
    {
      // The fake's beginSequence and call both take this lock, so the first item cannot get
      // through the bridge until all three are queued.
      std::lock_guard<std::mutex> hold(served.log->lock);  // keeps the queue thread in its first call
      served.queue.enqueue(new ResWork(&target, MODIFY_ATTRIBUTES), false);
      served.queue.enqueue(new ResWork(&target, REPORT_STATE), false);
      served.queue.enqueue(new ResWork(&target, DEFINE_NODE), false);
    }
    ASSERT_TRUE(waitFor([&] { return served.queue.served().items == 3; }));
    EXPECT_EQ(target.ran.load(), 3);
    EXPECT_EQ(served.queue.served().batches, 1u);
    // A wait for what was served returns at once; one for more than was queued, at its bound.
    EXPECT_TRUE(served.queue.awaitServed(3, std::chrono::seconds(10)));
    EXPECT_FALSE(served.queue.awaitServed(4, std::chrono::milliseconds(1)));
    // The item count tells nothing of the sequence's end or of the last reference, so both are
    // waited for separately.
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard<std::mutex> guard(served.log->lock);
      return served.log->ends == 1 && target.getRefCt() == 0;
    }));
    std::lock_guard<std::mutex> guard(served.log->lock);
    EXPECT_EQ(served.log->calls, (std::vector<karv_calls_t>{MODIFY_ATTRIBUTES, REPORT_STATE, DEFINE_NODE}));
    // All three ran in the one sequence the first of them opened.
    EXPECT_EQ(served.log->begins, 1);
  }
}

TEST(EngineQueueServed, InlineCallsHaveSequencesOfTheirOwnAndDeferredObjectsGoAfter) {
  ServedQueue served;
  auto *doomed = new TestGroup("doomed");
  // Only puts the object aside; the end of the inline call's sequence destroys it, before
  // invokeKARV returns.
  served.queue.deleteMe(doomed);
  EXPECT_TRUE(Destructions::alive(doomed));
  EXPECT_EQ(served.queue.invokeKARV(LOCK_TREES, true), RC_OK);
  EXPECT_FALSE(Destructions::alive(doomed));
  std::lock_guard<std::mutex> guard(served.log->lock);
  EXPECT_EQ(served.log->begins, 1);
  EXPECT_EQ(served.log->ends, 1);
}

TEST(EngineQueueServed, ANogoIsLoggedAndReturned) {
  ServedQueue served;
  served.setResult(UNLOCK_TREE, RC_NOGO);
  std::vector<int> logged;
  doSysMsgLogging = true;
  // The writer is global and captures a local vector by reference, so it has to be removed before
  // the test returns. Exactly one entry is expected for the one refused call.
  setSysMsgWriter([&](const SysMsgEntry &entry) { logged.push_back(entry.index); });
  EXPECT_EQ(served.queue.invokeKARV(UNLOCK_TREE, true), RC_NOGO);
  setSysMsgWriter(nullptr);
  doSysMsgLogging = false;
  EXPECT_EQ(logged, std::vector<int>{SYSMSG_KARV_NOGO});
}

TEST(EngineQueueServed, AFailedEngineProgramRefusesEveryCall) {
  ServedQueue served;
  // From here invokeKARV refuses before it opens a sequence or reaches the bridge's call, which is
  // why the log ends with no calls and no begins.
  served.queue.setStarted(false);
  EXPECT_EQ(served.queue.invokeKARV(DEFINE_TREE, true), RC_NOGO);
  // What the refused calls owned is destroyed: an order, a request list, removed members
  // (a walk copy, whose references go back with it).
  TestGroup member("member");
  ResList held;
  held.push_back(&member);
  KarvArgs order;
  order.b = karvPtr(new TestOrder{&member});
  EXPECT_EQ(served.queue.invokeKARV(REJECT_ACTION, false, order), RC_NOGO);
  KarvArgs removed;
  removed.b = karvPtr(ResList::walkCopy(held));
  // The one reference is the walk copy's; the plain list holds none. The refused call below frees
  // the copy and brings the count from 1 to 0.
  EXPECT_EQ(member.getRefCt(), 1u);
  EXPECT_EQ(served.queue.invokeKARV(EQV_MBRSRMVD, false, removed), RC_NOGO);
  EXPECT_EQ(member.getRefCt(), 0u);
  EXPECT_EQ(served.queue.invokeKARV(MODIFY_REQUEST, false), RC_NOGO);
  EXPECT_TRUE(served.calls().empty());
  {
    std::lock_guard<std::mutex> guard(served.log->lock);
    // EQV_MBRSRMVD is missing here because the queue frees the member list itself. MODIFY_REQUEST
    // is passed on even though it was called without arguments.
    EXPECT_EQ(served.log->discarded, (std::vector<karv_calls_t>{REJECT_ACTION, MODIFY_REQUEST}));
    EXPECT_EQ(served.log->begins, 0);
  }
  served.queue.setStarted(true);
  // An engine-program run that fails is the caller's to judge.
  served.setResult(EXECUTE_WORK_ITEM, RC_OH_NO);
  // The same result from DEFINE_NODE stops the daemon, as the death test shows; for
  // EXECUTE_WORK_ITEM it is returned.
  EXPECT_EQ(served.queue.invokeKARV(EXECUTE_WORK_ITEM, true), RC_OH_NO);
}

TEST(EngineQueueServed, AnInlineCallKeepsTheSequenceItsThreadHasOpen) {
  ServedQueue served;
  // Opens a sequence on the test's thread and leaves it open: one begin, no end. The inline call
  // that follows adds a begin and an end of its own, giving two begins and one end.
  EXPECT_EQ(served.queue.invokeKARV(REPORT_STATE, false), RC_OK);
  EXPECT_EQ(served.queue.invokeKARV(LOCK_TREES, true), RC_OK);
  {
    std::lock_guard<std::mutex> guard(served.log->lock);
    EXPECT_EQ(served.log->begins, 2);
    EXPECT_EQ(served.log->ends, 1) << "only the inline sequence ended";
  }
  // The thread's batch end still finds its own sequence open, and ends it.
  std::list<void *> none;
  // An empty order list is enough to end the sequence left open by the first call, which takes the
  // ends from 1 to 2.
  served.queue.processActions(none);
  std::lock_guard<std::mutex> guard(served.log->lock);
  EXPECT_EQ(served.log->ends, 2);
}

TEST(EngineQueueServedDeathTest, AFailureStopsTheDaemonExceptTheEngineProgramsOwn) {
  // The threadsafe style runs the test binary anew for the child instead of relying on a bare
  // fork, which matters in a process that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each row spoils one step and leaves the other two at RC_OK. The last two rows show that only
  // the call's own result is spared for EXECUTE_WORK_ITEM, not a failed begin or end around it.
  const struct {
    const char *what;
    karv_calls_t call;
    bool inlineSequence;
    KARV_RC callResult, beginResult, endResult;
  } cases[] = {
      {"a call", DEFINE_NODE, false, RC_OH_NO, RC_OK, RC_OK},
      {"the begin of the engine program's sequence", EXECUTE_WORK_ITEM, true, RC_OK, RC_OH_NO, RC_OK},
      {"the end of the engine program's sequence", EXECUTE_WORK_ITEM, true, RC_OK, RC_OK, RC_SNO},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The queue is made inside the statement so that its thread runs in the dying child. The empty
    // pattern accepts whatever the child prints.
    EXPECT_DEATH(
        {
          ServedQueue served;
          served.setResult(c.call, c.callResult);
          {
            std::lock_guard<std::mutex> guard(served.log->lock);
            served.log->beginResult = c.beginResult;
            served.log->endResult = c.endResult;
          }
          served.queue.invokeKARV(c.call, c.inlineSequence);
        },
        "");
  }
}

}  // namespace
