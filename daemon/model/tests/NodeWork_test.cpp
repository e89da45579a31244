// A node's engine work: its definition at the engine's start, its exclusion reported only
// when it changed or is forced, and its suspension ending ResourceRestartTimeOut seconds
// after the last leave (in virtual time).
#include <gtest/gtest.h>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/tests/NodeFixture.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/testing/VirtualWorker.h"

namespace {

// Queues work items for one node on a served engine queue and reads back, from the log of calls,
// what reached the engine. The queue runs on its own thread, so a test calls settled() after
// queueing and before it looks at the log or the node. The first test instead runs the work
// directly on its own thread. The suspension test also replaces the timer's worker with one whose
// clock moves only when told to.
class NodeEngineWork : public NodeFixture {
 protected:
  NodeEngineWork() {
    node = newNode(1);
    node->inUse(true);  // the engine knows the node
  }
  // The use ends here because the base class deletes the listed nodes right after this destructor.
  ~NodeEngineWork() override { node->inUse(false); }

  void queue(int reason, bool parm, bool parm3 = false) {
    auto *work = new ResWork(node, reason);
    work->parm.b = parm;
    work->parm3.b = parm3;
    served.queue.enqueue(work, false);
  }
  // Waits until everything queued before has run: a change of the node's attributes,
  // queued last, has reached the engine.
  void settled() {
    // The log keeps earlier marks, so the wait is for one more than before. The node is set
    // modified first to give the mark something to report.
    const size_t before = served.objectsOf(MODIFY_ATTRIBUTES).size();
    node->setModified(1);
    queue(MODIFY_ATTRIBUTES, false);
    ASSERT_TRUE(waitFor([&] { return served.objectsOf(MODIFY_ATTRIBUTES).size() == before + 1; }));
  }
  // The second argument of each call of one kind.
  std::vector<int64_t> valuesOf(karv_calls_t call) {
    // The serving thread may still be adding calls. Both lists are read under one lock, since
    // entry i of one belongs to entry i of the other.
    std::lock_guard<std::mutex> guard(served.log->lock);
    std::vector<int64_t> values;
    for (size_t i = 0; i < served.log->calls.size(); ++i)
      if (served.log->calls[i] == call) values.push_back(served.log->args[i].b.l);
    return values;
  }
  std::vector<karv_calls_t> callsBesidesMarks() {
    std::vector<karv_calls_t> calls;
    for (karv_calls_t call : served.calls())
      if (call != MODIFY_ATTRIBUTES) calls.push_back(call);
    return calls;
  }

  ServedQueue served;
  Node *node = nullptr;
};

TEST_F(NodeEngineWork, TheEngineStartDefinesTheNodeWithItsExclusion) {
  // The constructor marked the node as in use. Taking that back makes the touched flag below a
  // result of the definition.
  node->inUse(false);
  node->its_Excluded = true;
  ResWork start(node, START_KARV);
  node->doKARVWork(&start, true);
  EXPECT_EQ(served.calls(), (std::vector<karv_calls_t>{DEFINE_NODE, EXCLUDE_NODE}));
  EXPECT_TRUE(node->isTouched());
  EXPECT_TRUE(node->its_ReportedExcluded);
}

TEST_F(NodeEngineWork, AnExclusionIsReportedWhenItChangedOrIsForced) {
  const struct {
    const char *what;
    bool reported, excluded, force;
    std::vector<karv_calls_t> calls;
  } cases[] = {
      {"excluded", false, true, false, {EXCLUDE_NODE}},
      {"included", true, false, false, {INCLUDE_NODE}},
      {"back to the reported exclusion", true, true, false, {}},
      {"the same, forced", true, true, true, {EXCLUDE_NODE}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = callsBesidesMarks().size();
    // Each case sets what the engine was last told, then queues the wanted state. With both true
    // nothing is sent unless forced, and without a call the reported value stays as it was.
    node->its_ReportedExcluded = c.reported;
    queue(c.excluded ? EXCLUDE_NODE : INCLUDE_NODE, c.excluded, c.force);
    settled();
    const std::vector<karv_calls_t> all = callsBesidesMarks();
    EXPECT_EQ(std::vector<karv_calls_t>(all.begin() + static_cast<long>(before), all.end()), c.calls);
    EXPECT_EQ(node->getExcluded(), c.excluded);
    EXPECT_EQ(node->its_ReportedExcluded, c.calls.empty() ? c.reported : c.excluded);
  }
}

TEST_F(NodeEngineWork, ASecondSuspensionRestartsTheTimeBeforeTheResumption) {
  worker_test::VirtualWorker worker;
  gpTimerWorkerThread = worker.get();
  central.setResourceRestartTimeOut(30);
  queue(SUSPEND_NODE, true);
  // The suspension has to be handled before the clock moves, or its timer would start late.
  settled();
  worker.pass(20);
  queue(SUSPEND_NODE, true);
  settled();
  worker.pass(20);
  worker.settled();
  // The first timer was due at 30 and the clock stands at 40, yet there is no resumption. The
  // second suspension came at 20, so its time ends at 50, which the next 12 seconds pass.
  EXPECT_EQ(valuesOf(SUSPEND_NODE), (std::vector<int64_t>{1, 1})) << "the first timer was cancelled";
  worker.pass(12);
  worker.settled();
  ASSERT_TRUE(waitFor([&] { return valuesOf(SUSPEND_NODE).size() == 3; }));
  EXPECT_EQ(valuesOf(SUSPEND_NODE), (std::vector<int64_t>{1, 1, 0}));
  settled();
  EXPECT_FALSE(node->its_Suspended);
  EXPECT_EQ(node->its_pNST, nullptr);
  EXPECT_TRUE(waitFor([&] { return node->getRefCt() == 0; })) << "the fired timer gave back its reference";
  // The worker is local to this test, so the global must not go on naming it.
  gpTimerWorkerThread = nullptr;
}

}  // namespace
