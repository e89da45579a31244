// The observed states of a resource: stored as received, one report queued for the engine
// while none waits; move states of floating and concurrent resources only; and the
// constituent query of a floating resource with its exact select string.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/tests/KeptQueue.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"

namespace {

using Item = KeptQueue::Item;

class ObservedStates : public ModelFixture {
 protected:
  // The engine lets go of what it used, so that the objects go with the model.
  ~ObservedStates() override {
    for (ResBase *object : touched) object->inUse(false);
  }
  // A resource in a group, used by the engine, on a node the engine uses.
  Resource *used(uint32_t type) {
    Node *node = up(++nodes_);
    node->inUse(true);
    touched.push_back(node);
    Resource *r = resource(group(("g" + std::to_string(nodes_)).c_str(), node), dbClass, node);
    r->ResType = type;
    r->inUse(true);
    touched.push_back(r);
    kept.taken();
    return r;
  }
  // The items queued for the resource; the report slot is emptied as the report handler
  // would.
  std::vector<Item> reports(Resource *r) {
    r->its_pStateWork = nullptr;
    std::vector<Item> mine;
    for (const Item &item : kept.taken())
      if (item.target == r) mine.push_back(item);
    return mine;
  }

  KeptQueue kept;
  std::vector<ResBase *> touched;

 private:
  uint32_t nodes_ = 0;
};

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
    r->its_Report = c.nodeUp;
    r->ReportedState = c.reported;
    r->setState(online);
    EXPECT_EQ(r->getResState(), online) << c.what;
    const std::vector<Item> expected = c.queued ? std::vector<Item>{{r, REPORT_STATE, "0"}} : std::vector<Item>{};
    EXPECT_EQ(reports(r), expected) << c.what;
  }

  Resource *r = used(WQT_TYPE_FIXED);
  const auto manual = static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE | WQT_OPSTATE_MANUAL_MODE);
  r->setState(manual);
  EXPECT_EQ(r->getResState(), manual) << "the manual-mode bit is kept";
  r->setState(static_cast<wqt_opstate_t>(WQT_OPSTATE_PENDING_OFFLINE));
  EXPECT_EQ(reports(r), (std::vector<Item>{{r, REPORT_STATE, "0"}})) << "two states, one report";
}

TEST_F(ObservedStates, TheActionBookkeepingSeesTheStateBeforeItIsStored) {
  Resource *r = used(WQT_TYPE_FIXED);
  std::vector<long> seen;
  std::vector<wqt_opstate_t> storedThen;
  hookResourceStateActions.observe([&](ResBase *object, long state) {
    seen.push_back(state);
    storedThen.push_back(static_cast<Resource *>(object)->ResState);
  });
  r->setState(static_cast<wqt_opstate_t>(WQT_OPSTATE_FAILED_OFFLINE));
  hookResourceStateActions.observe(nullptr);
  EXPECT_EQ(seen, (std::vector<long>{WQT_OPSTATE_FAILED_OFFLINE}));
  EXPECT_EQ(storedThen, (std::vector<wqt_opstate_t>{WQT_OPSTATE_UNKNOWN}));
}

TEST_F(ObservedStates, MoveStatesOfFloatingAndConcurrentResourcesOnly) {
  Resource *fixed = used(WQT_TYPE_FIXED);
  fixed->setMoveState(ZV_MOVESTATE_READY, true);
  EXPECT_EQ(fixed->ResMoveState, ZV_MOVESTATE_NOTSUPPORTED) << "a fixed resource takes none";
  EXPECT_TRUE(reports(fixed).empty());

  Resource *concurrent = used(WQT_TYPE_CONCURRENT);
  concurrent->setMoveState(ZV_MOVESTATE_READY, false);
  EXPECT_EQ(concurrent->ResMoveState, ZV_MOVESTATE_NOTSUPPORTED) << "only the report rule runs";
  EXPECT_TRUE(reports(concurrent).empty()) << "nothing new to report";
  concurrent->setMoveState(ZV_MOVESTATE_READY, true);
  EXPECT_EQ(reports(concurrent), (std::vector<Item>{{concurrent, REPORT_MOVESTATE, "0"}}));

  Resource *floating = used(WQT_TYPE_FLOATING);
  floating->setState(static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE));
  floating->setMoveState(ZV_MOVESTATE_PREPARING, true);
  EXPECT_EQ(reports(floating), (std::vector<Item>{{floating, REPORT_STATE, "0"}}))
      << "a state report waiting takes the move state along";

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
  EXPECT_EQ(selections[0], "AggregateResource==\"0x4002 0x0042 0x00000001 0x00020000 0x00000abc 0x00000007\" | "
                           "VEK.Float | checked");
}

}  // namespace
