// The observed states of a resource: stored as received, one report queued for the engine
// while none waits; move states of floating and concurrent resources only; and the
// constituent query of a floating resource with its exact select string.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/testing/TestKinds.h"
#include "daemon/model/tests/KeptQueue.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/model/tests/QueueBlocker.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"

namespace {

using Item = KeptQueue::Item;

// Each test gets a resource from used(), drives it through setState, setMoveState or
// notifyResource, and compares what was queued for the engine with what it expects. Items land in
// `kept`, where reports() picks them up, unless a test builds a ServedQueue, whose thread runs
// them and logs the calls. Tests with timers point gpTimerWorkerThread at a Worker of their own
// and must cancel what is left and clear the pointer before that Worker goes out of scope.
// Everything handed to the engine is noted in `touched` and released by the destructor.
class ObservedStates : public ModelFixture {
 protected:
  // The engine lets go of what it used, so that the objects go with the model.
  ~ObservedStates() override {
    for (ResBase *object : touched) object->inUse(false);
  }
  // A resource in a group, used by the engine, on a node the engine uses.
  Resource *used(uint32_t type) {
    // The counter gives each resource a node and a group of its own: the first call makes node 1
    // and group "g1", the second node 2 and "g2". So a case that takes its node out of use cannot
    // disturb another case.
    Node *node = up(++nodes_);
    node->inUse(true);
    touched.push_back(node);
    Resource *r = resource(group(("g" + std::to_string(nodes_)).c_str(), node), dbClass, node);
    r->ResType = type;
    r->inUse(true);
    touched.push_back(r);
    // Drops the items queued while the objects were set up, so that a later reports() shows only
    // what the test itself caused.
    kept.taken();
    return r;
  }
  // The items queued for the resource; the report slot is emptied as the report handler
  // would.
  std::vector<Item> reports(Resource *r) {
    // A slot still set counts as a report on its way and holds back the next one, so a second
    // check on the same resource would find nothing queued.
    r->its_pStateWork = nullptr;
    std::vector<Item> mine;
    // taken() empties the queue, so items of other objects are lost here. Reports of two resources
    // cannot be read by calling this once for each.
    for (const Item &item : kept.taken())
      if (item.target == r) mine.push_back(item);
    return mine;
  }

  KeptQueue kept;
  std::vector<ResBase *> touched;

 private:
  uint32_t nodes_ = 0;
};

// The first row meets every condition for a report. Rows two and three differ only in the type:
// with the node unused a fixed resource stays silent while a floating one reports.
TEST_F(ObservedStates, AStateIsStoredAsReceivedAndReportedWhenItMayBe) {
  const struct {
    const char *what;
    uint32_t type;
    bool nodeUsed, resourceUsed, nodeUp;
    wqt_opstate_t reported;
    bool queued;
  } cases[] = {
      {"a fixed resource on a used node", WQT_TYPE_FIXED, true, true, true, WQT_OPSTATE_OFFLINE, true},
      {"its node not used by the engine", WQT_TYPE_FIXED, false, true, true, WQT_OPSTATE_OFFLINE, false},
      {"a floating resource, whatever its node", WQT_TYPE_FLOATING, false, true, true, WQT_OPSTATE_OFFLINE, true},
      {"the resource not used by the engine", WQT_TYPE_FLOATING, true, false, true, WQT_OPSTATE_OFFLINE, false},
      {"its node down", WQT_TYPE_FIXED, true, true, false, WQT_OPSTATE_OFFLINE, false},
      {"the state already reported", WQT_TYPE_FIXED, true, true, true, WQT_OPSTATE_ONLINE, false},
  };
  const auto online = static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE);
  for (const auto &c : cases) {
    Resource *r = used(c.type);
    if (!c.nodeUsed) r->getNode()->inUse(false);
    if (!c.resourceUsed) r->inUse(false);
    // Set directly instead of through a node event, so that the row tests the flag alone.
    r->its_Report = c.nodeUp;
    // A report is due only when the new state differs from this one. In the last row both are
    // ONLINE, so nothing is queued although every other condition holds.
    r->ReportedState = c.reported;
    r->setState(online);
    // Checked for every row: the state is stored even where no report may go out.
    EXPECT_EQ(r->getResState(), online) << c.what;
    const std::vector<Item> expected = c.queued ? std::vector<Item>{{r, REPORT_STATE, "0"}} : std::vector<Item>{};
    EXPECT_EQ(reports(r), expected) << c.what;
  }

  Resource *r = used(WQT_TYPE_FIXED);
  const auto manual = static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE | WQT_OPSTATE_MANUAL_MODE);
  r->setState(manual);
  EXPECT_EQ(r->getResState(), manual) << "the manual-mode bit is kept";
  // reports() has not run since the manual-mode state, so that state's report still fills the slot
  // and this one adds no item.
  r->setState(static_cast<wqt_opstate_t>(WQT_OPSTATE_PENDING_OFFLINE));
  EXPECT_EQ(reports(r), (std::vector<Item>{{r, REPORT_STATE, "0"}})) << "two states, one report";
}

// The timers of a resource, as bits.
enum : unsigned { MAX_T = 1, ONLINE_T = 2, PENDING_T = 4, OFFLINE_T = 8, RESET_T = 16, ALL_T = 31 };

// Holds the addresses of the resource's five timer fields, not the timers, so armed() shows the
// fields as they are at the moment of the call. The slots must stand in the order of the bits
// above, because slot i answers for bit 1 << i: with only the offline and reset timers left,
// armed() gives 8 + 16 = 24.
struct TimerSlots {
  explicit TimerSlots(Resource *r)
      : slots{&r->its_pMaximumTO, &r->its_pOnlineTO, &r->its_pPendingTO, &r->its_pOfflineTO, &r->its_pResetTO} {}
  unsigned armed() const {
    unsigned bits = 0;
    for (unsigned i = 0; i < 5; ++i)
      if (*slots[i] != nullptr) bits |= 1u << i;
    return bits;
  }
  ResTime **slots[5];
};

// What an observed state settles of the outstanding actions: flags, retry counters and
// timers (all five running, an hour long, before the state comes).
TEST_F(ObservedStates, AnObservedStateSettlesTheOutstandingActions) {
  Worker worker;
  gpTimerWorkerThread = &worker;
  struct Flags {
    bool onlineSent, offlineSent, resetSent, failedSent, maximumTO, pendingTO;
    int retries, offlineRetries, resetRetries;
    bool operator==(const Flags &) const = default;
  };
  // All flags are set and all counters nonzero, so whatever a state clears shows up as a
  // difference.
  const Flags outstanding{true, true, true, true, true, true, 2, 2, 2};
  const struct {
    const char *what;
    wqt_opstate_t state;
    bool application;
    // The two failed-offline rows show that the class matters: for an application the online
    // request and the pending time-out flag are cleared too, for another class both stay set. All
    // five timers go in either case.
    Flags after;
    // The timers still running afterwards. For stuck online, ALL_T & ~RESET_T is 31 - 16 = 15:
    // only the reset timer is settled.
    unsigned timersLeft;
    // Differs from the received state in one row: an OFFLINE that arrives while its_FailedSent is
    // set is stored as FAILED_OFFLINE.
    wqt_opstate_t stored;
  } cases[] = {
      {"online", WQT_OPSTATE_ONLINE, false, {false, true, true, false, false, false, 0, 2, 2}, OFFLINE_T | RESET_T,
       WQT_OPSTATE_ONLINE},
      {"failed offline of an application", WQT_OPSTATE_FAILED_OFFLINE, true,
       {false, false, false, false, false, false, 0, 0, 0}, 0, WQT_OPSTATE_FAILED_OFFLINE},
      {"failed offline of another class", WQT_OPSTATE_FAILED_OFFLINE, false,
       {true, false, false, false, false, true, 0, 0, 0}, 0, WQT_OPSTATE_FAILED_OFFLINE},
      {"unknown", WQT_OPSTATE_UNKNOWN, false, {true, false, false, false, false, true, 0, 0, 0}, 0,
       WQT_OPSTATE_UNKNOWN},
      {"offline while an offline with the failed option is out", WQT_OPSTATE_OFFLINE, false,
       {true, false, false, true, true, true, 2, 0, 0}, MAX_T | ONLINE_T | PENDING_T, WQT_OPSTATE_FAILED_OFFLINE},
      {"stuck online", WQT_OPSTATE_STUCK_ONLINE, false, {true, true, false, true, true, true, 2, 2, 0},
       ALL_T & ~RESET_T, WQT_OPSTATE_STUCK_ONLINE},
      {"pending offline", WQT_OPSTATE_PENDING_OFFLINE, false, {true, true, false, true, true, true, 2, 2, 0},
       ALL_T & ~RESET_T, WQT_OPSTATE_PENDING_OFFLINE},
      {"pending online", WQT_OPSTATE_PENDING_ONLINE, false, {true, true, true, false, true, true, 2, 2, 2},
       ALL_T & ~PENDING_T, WQT_OPSTATE_PENDING_ONLINE},
      {"ineligible", WQT_OPSTATE_INELIGIBLE, false, {false, true, true, true, false, false, 0, 2, 2},
       OFFLINE_T | RESET_T, WQT_OPSTATE_INELIGIBLE},
      {"mixed", WQT_OPSTATE_MIXED, false, outstanding, ALL_T, WQT_OPSTATE_MIXED},
  };
  char application[] = "VEK.Application";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Resource *r = used(WQT_TYPE_FIXED);
    // MIXED settles nothing, as its own row shows, which makes it a neutral state to start from.
    r->setState(WQT_OPSTATE_MIXED);
    char *className = r->ResClsName;
    if (c.application) r->ResClsName = application;
    r->its_OnlineSent = r->its_OfflineSent = r->its_ResetSent = r->its_FailedSent = true;
    r->its_MaximumTO = r->its_PendingTO = true;
    r->its_Retries = r->its_OfflineRetries = r->its_ResetRetries = 2;
    TimerSlots timers(r);
    // Read after the MIXED state and before the timers exist, so that any reference a queued
    // report holds is already counted and only the timers change the number.
    const unsigned before = r->getRefCt();
    for (ResTime **slot : timers.slots) {
      *slot = new ResTime(3600, r);
      worker.startTimer(*slot, false);
    }
    r->setState(c.state);
    EXPECT_EQ(r->getResState(), c.stored);
    // The values are matched to the members of Flags by position, so this list must follow the
    // order in which they are declared.
    const Flags after{r->its_OnlineSent, r->its_OfflineSent, r->its_ResetSent, r->its_FailedSent,  r->its_MaximumTO,
                      r->its_PendingTO,  r->its_Retries,     r->its_OfflineRetries, r->its_ResetRetries};
    EXPECT_TRUE(after == c.after);
    EXPECT_EQ(timers.armed(), c.timersLeft);
    // Each running timer holds one reference on its resource. The online row leaves two timers, so
    // the count must be before + 2, the other three having given theirs back.
    EXPECT_EQ(r->getRefCt(), before + __builtin_popcount(c.timersLeft)) << "a cancelled timer gave its reference back";
    // The replacement name is a local array of this test, while the resource lives on until the
    // fixture is torn down.
    r->ResClsName = className;
    cancelTimers(r);
    EXPECT_EQ(timers.armed(), 0u);
  }
  // The worker is a local, and the fixture's teardown still runs after it is gone.
  gpTimerWorkerThread = nullptr;
}

// The blocker occupies the queue thread, so both states arrive while the first one's report is
// still waiting. The logged value is ONLINE because the report takes the state when it runs, not
// when it was queued.
TEST_F(ObservedStates, TwoStatesBeforeTheReportRunsGiveOneReportOfTheSecond) {
  // Created before the served queue, so that its set-up items are not among the logged calls, of
  // which exactly one is expected.
  Resource *r = used(WQT_TYPE_FIXED);
  ServedQueue served;
  Blocker blocker;
  served.queue.enqueue(new ResWork(&blocker, MODIFY_ATTRIBUTES), false);
  r->setState(WQT_OPSTATE_OFFLINE);
  r->setState(WQT_OPSTATE_ONLINE);
  blocker.release();
  ASSERT_TRUE(served.sawCalls(1));
  // The call is logged before its handler has finished. ReportedState and the report slot are read
  // only once the queue is empty and the item has given back its reference.
  ASSERT_TRUE(waitFor([&] { return served.queue.pending() == 0 && r->getRefCt() == 0; }));
  std::lock_guard<std::mutex> guard(served.log->lock);
  EXPECT_EQ(served.log->calls, std::vector<karv_calls_t>{REPORT_STATE});
  EXPECT_EQ(served.log->args[0].a.vp, r);
  EXPECT_EQ(served.log->args[0].b.l, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(r->ReportedState, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(r->its_pStateWork, nullptr);
}

TEST_F(ObservedStates, TheNodeEventsOfAResource) {
  Resource *fixed = used(WQT_TYPE_FIXED);
  Resource *floating = used(WQT_TYPE_FLOATING);
  ServedQueue served;
  for (Resource *r : {fixed, floating}) r->notifyResource(NODE_FAILURE);
  EXPECT_FALSE(fixed->its_Report) << "a node failure silences a fixed resource";
  EXPECT_TRUE(floating->its_Report) << "and no other";

  // Written directly, since setState would go through the report rule itself. The join then finds
  // a state that differs from the reported one.
  fixed->ResState = WQT_OPSTATE_ONLINE;
  fixed->notifyResource(NODE_JOINED);
  EXPECT_TRUE(fixed->its_Report);
  EXPECT_EQ(served.objectsOf(REPORT_STATE), std::vector<void *>{fixed}) << "a changed state is reported at once";

  // A lost session hands the outstanding action back as accepted (its answer, sent through
  // the callback named, has not come).
  floating->its_pAction = new TestOrder{floating};
  floating->its_pActionCbk = &served;
  floating->notifyResource(SESSION_FAILURE);
  // The resource lets go of the action, so the same one cannot be handed back twice.
  EXPECT_EQ(floating->its_pAction, nullptr);
  std::lock_guard<std::mutex> guard(served.log->lock);
  ASSERT_EQ(served.log->calls.back(), RETURN_ACTION);
  EXPECT_EQ(served.log->args.back().a.l, 0);
  // The log holds only the address of the order made above, so the test has to free it.
  delete static_cast<TestOrder *>(served.log->args.back().b.vp);
}

TEST_F(ObservedStates, APendingOnlineSatisfiesThePendingTimeOutThenRestartsTheOnlineOne) {
  Worker worker;
  gpTimerWorkerThread = &worker;
  // Far longer than the 5 seconds the timers below start with, so that a restart is plain from the
  // due time.
  central.setTimeOut(600);
  Resource *r = used(WQT_TYPE_FIXED);
  r->its_OnlineSent = true;
  for (ResTime **slot : {&r->its_pOnlineTO, &r->its_pPendingTO}) {
    *slot = new ResTime(5, r);
    worker.startTimer(*slot, false);
  }
  const time_t due = r->its_pOnlineTO->dueSeconds();
  r->setState(WQT_OPSTATE_PENDING_ONLINE);
  EXPECT_EQ(r->its_pPendingTO, nullptr) << "the first satisfies the pending time-out";
  // The first pending online leaves the running online timer alone.
  EXPECT_EQ(r->its_pOnlineTO->dueSeconds(), due);
  r->setState(WQT_OPSTATE_PENDING_ONLINE);
  // The old due time was its start plus 5, and a restart sets the present plus 600, so the new one
  // is later by at least 595.
  EXPECT_GE(r->its_pOnlineTO->dueSeconds(), due + 595) << "a later one restarts the online time-out";
  EXPECT_TRUE(worker.testTimer(r->its_pOnlineTO, false));
  // The lock is taken before the cancel call. The restarted timer has to go while the worker that
  // runs it still exists.
  std::lock_guard<std::mutex> guard(r->its_Lock);
  r->cancelOnlineTO();
  gpTimerWorkerThread = nullptr;
}

TEST_F(ObservedStates, AnOnlineConstituentCancelsTheOnlineTimersOfItsFloatingSiblings) {
  // Typed before the worker runs, so that no constituent query waits on it.
  Resource *floating = resource(group("g", up(3)), floatClass);
  floating->setType(WQT_TYPE_FLOATING);
  Worker worker;
  gpTimerWorkerThread = &worker;
  Resource *one = constituent(floating, up(1));
  Resource *other = constituent(floating, up(2));
  for (Resource *r : {one, other})
    for (ResTime **slot : {&r->its_pMaximumTO, &r->its_pOnlineTO, &r->its_pPendingTO, &r->its_pOfflineTO}) {
      *slot = new ResTime(3600, r);
      worker.startTimer(*slot, false);
    }
  // Only this constituent receives a state. The other loses its maximum, online and pending timers
  // through the floating resource they share.
  one->setState(WQT_OPSTATE_ONLINE);
  for (Resource *r : {one, other}) {
    EXPECT_EQ(r->its_pMaximumTO, nullptr);
    EXPECT_EQ(r->its_pOnlineTO, nullptr);
    EXPECT_EQ(r->its_pPendingTO, nullptr);
    ASSERT_NE(r->its_pOfflineTO, nullptr) << "offline timers stay";
    std::lock_guard<std::mutex> guard(r->its_Lock);
    r->cancelOfflineTO();
  }
  gpTimerWorkerThread = nullptr;
}

TEST_F(ObservedStates, MoveStatesOfFloatingAndConcurrentResourcesOnly) {
  Resource *fixed = used(WQT_TYPE_FIXED);
  fixed->setMoveState(ZV_MOVESTATE_READY, true);
  EXPECT_EQ(fixed->ResMoveState, ZV_MOVESTATE_NOTSUPPORTED) << "a fixed resource takes none";
  EXPECT_TRUE(reports(fixed).empty());

  Resource *concurrent = used(WQT_TYPE_CONCURRENT);
  // With false as second argument the state is not stored. The move state then still equals the
  // reported one, so there is nothing to queue.
  concurrent->setMoveState(ZV_MOVESTATE_READY, false);
  EXPECT_EQ(concurrent->ResMoveState, ZV_MOVESTATE_NOTSUPPORTED) << "only the report rule runs";
  EXPECT_TRUE(reports(concurrent).empty()) << "nothing new to report";
  concurrent->setMoveState(ZV_MOVESTATE_READY, true);
  EXPECT_EQ(reports(concurrent), (std::vector<Item>{{concurrent, REPORT_MOVESTATE, "0"}}));

  Resource *floating = used(WQT_TYPE_FLOATING);
  floating->setState(static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE));
  // The state report from the line before still fills the slot, so the move state queues no item
  // of its own.
  floating->setMoveState(ZV_MOVESTATE_PREPARING, true);
  EXPECT_EQ(reports(floating), (std::vector<Item>{{floating, REPORT_STATE, "0"}}))
      << "a state report waiting takes the move state along";

  // The version is lowered for one call only. The check above has emptied the report slot, so the
  // missing report below comes from the version and not from a report already waiting.
  gActiveTOLVA_VN = 0x01010000;
  floating->setMoveState(ZV_MOVESTATE_ENDING, true);
  gActiveTOLVA_VN = 0x01020007;
  EXPECT_EQ(floating->ResMoveState, ZV_MOVESTATE_ENDING) << "stored below release 1.2";
  EXPECT_TRUE(reports(floating).empty()) << "but not reported";
}

TEST_F(ObservedStates, AFloatingResourceQueriesItsConstituentsOnceBySelectString) {
  Worker worker;
  gpTimerWorkerThread = &worker;
  std::mutex lock;
  std::vector<std::string> selections;
  // The callback runs on the worker's thread, hence the lock around the list it shares with the
  // test.
  observing.observeSelections([&](const std::string &select, const std::string &className, ResBase *, bool chkCtrl) {
    std::lock_guard<std::mutex> guard(lock);
    selections.push_back(select + " | " + className + (chkCtrl ? " | checked" : ""));
  });
  const zv_resource_handle_t h{0x4002, FLOAT_CLASS, {0x1, 0x20000, 0xabc, 0x7}};
  auto *floating = new Resource(observing, nullptr, nullptr, &h, 1, &floatClass, RESOURCE, nullptr, false,
                                ANYPOLICY, nullptr, nullptr);
  floating->setType(WQT_TYPE_FLOATING);
  floating->setType(WQT_TYPE_FLOATING);
  EXPECT_EQ(floating->getInvalidCt(), 1) << "one mark while it waits for its first constituent";
  // The worker runs in order: once a later resource's query ran, the first's have too.
  const zv_resource_handle_t h2{0x4002, FLOAT_CLASS, {0x1, 0x20000, 0xabc, 0x8}};
  auto *later = new Resource(observing, nullptr, nullptr, &h2, 1, &floatClass, RESOURCE, nullptr, false, ANYPOLICY,
                             nullptr, nullptr);
  later->setType(WQT_TYPE_CONCURRENT);
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(lock);
    return selections.size() >= 2;
  }));
  gpTimerWorkerThread = nullptr;
  ASSERT_EQ(selections.size(), 2u) << "one query per resource";
  // The select string is the handle in hexadecimal: four digits for each of the first two numbers,
  // eight for each of the four words, so 0xabc becomes 0x00000abc.
  EXPECT_EQ(selections[0], "AggregateResource==\"0x4002 0x0042 0x00000001 0x00020000 0x00000abc 0x00000007\" | "
                           "VEK.Float | checked");
}

}  // namespace
