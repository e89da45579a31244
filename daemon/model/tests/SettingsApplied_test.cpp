// The control class's settings applied to the model: the work items each setting queues
// for the engine, and the managed resources' refresh after a migration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "daemon/model/tests/KeptQueue.h"
#include "daemon/model/tests/ModelFixture.h"

namespace {

using Item = KeptQueue::Item;

// Applies settings to the central object of the model and compares the work items that reach the
// queue, each made of a target, a reason and a text. The first three tests call one update method
// several times, so the state left by one call decides what the next one queues. The last one
// prepares two managed resources and checks what a refresh reports for them.
class Settings : public ModelFixture {
 protected:
  // Taking the items also empties the queue, so each call returns only what was queued since the
  // one before.
  std::vector<Item> queued() { return kept.taken(); }
  KeptQueue kept;
};

TEST_F(Settings, ExcludedNodesQueueTheirInclusionsThenEveryExclusion) {
  Node *a = newNode(1), *b = newNode(2), *c = newNode(3);
  // The steps run in order, each starting from the exclusions the previous one left. Nodes no
  // longer listed are included first, in the old list's order; then the whole new list is excluded
  // in its own order, even b, which was excluded already.
  struct Step {
    const char *what;
    std::vector<Node *> excluded;
    std::vector<Item> expected;
  } steps[] = {
      {"nothing excluded, nothing given", {}, {}},
      {"{C, B} from nothing", {c, b}, {{c, EXCLUDE_NODE, "1"}, {b, EXCLUDE_NODE, "1"}}},
      {"{A, B} while {B, C}: C goes, A and B are excluded again",
       {b, a},
       {{c, INCLUDE_NODE, "0"}, {b, EXCLUDE_NODE, "1"}, {a, EXCLUDE_NODE, "1"}}},
      {"empty while {B, A}", {}, {{b, INCLUDE_NODE, "0"}, {a, INCLUDE_NODE, "0"}}},
      {"empty again", {}, {}},
  };
  for (const Step &step : steps) {
    central.updExcludedNodes(&step.excluded);
    EXPECT_EQ(queued(), step.expected) << step.what;
    EXPECT_EQ(central.getExcludedList(), step.excluded) << step.what;
  }
  central.updExcludedNodes(nullptr);
  EXPECT_TRUE(queued().empty()) << "no list while nothing is excluded";
}

TEST_F(Settings, AutomationQueuesOnlyAChangeOfMode) {
  central.setAutomation(1);
  central.updAutomation(true);
  EXPECT_TRUE(queued().empty()) << "the current mode";
  central.updAutomation(false);
  EXPECT_EQ(queued(), (std::vector<Item>{{&central, STOP_KARV, "0"}}));
  EXPECT_EQ(central.getAutomation(), 0u);
  central.updAutomation(false);
  EXPECT_TRUE(queued().empty());
  central.updAutomation(true);
  EXPECT_EQ(queued(), (std::vector<Item>{{&central, START_KARV, "0"}}));
  // Compared with 0 rather than 1, as any nonzero value means on.
  EXPECT_NE(central.getAutomation(), 0u);
}

TEST_F(Settings, PublishersAreQueuedAsACopyFromRelease120OnAndWhenChanged) {
  gActiveTOLVA_VN = 0x01010000;
  central.updEnablePublishers("console");
  EXPECT_TRUE(queued().empty()) << "below 1.2.0.0 even a changed list queues nothing";

  gActiveTOLVA_VN = 0x01020007;
  central.setEnablePublishers("console");
  central.updEnablePublishers("console");
  EXPECT_TRUE(queued().empty()) << "the same text";
  std::string text = "console socket";
  central.updEnablePublishers(text.c_str());
  // Changes the caller's buffer while the item is still queued; an item that only pointed at it
  // would lose its text.
  text.assign("overwritten");
  EXPECT_EQ(queued(), (std::vector<Item>{{&central, SET_PUBLISHER, "console socket"}})) << "its own copy";
  EXPECT_EQ(central.getEnablePublishers(), "console") << "the setting itself is not changed here";
}

TEST_F(Settings, AfterAMigrationEveryManagedResourceReportsItsStatesAgain) {
  RG *g = group("g", up(1));
  Resource *fixed = resource(g, dbClass);
  Resource *floating = resource(g, floatClass);
  floating->setType(WQT_TYPE_FLOATING);
  floating->setMoveState(ZV_MOVESTATE_READY, true);
  for (Resource *r : {fixed, floating}) {
    r->setOpQuorumState(HAS_RBOQ_QUORUM, true);
    r->inUse(true);
  }
  // Throws away whatever the setup queued, so the counts below come from the refresh alone.
  queued();

  central.refreshManagedResources();
  const std::vector<Item> items = queued();
  const auto count = [&](ResBase *target, int reason) {
    return std::count(items.begin(), items.end(), Item{target, reason, "0"});
  };
  EXPECT_EQ(count(fixed, REPORT_RSRC_OPQUORUM_STATE), 1);
  EXPECT_EQ(count(floating, REPORT_RSRC_OPQUORUM_STATE), 1);
  EXPECT_EQ(count(floating, REPORT_MOVESTATE), 1) << "a floating resource also reports its move state";
  EXPECT_EQ(count(fixed, REPORT_MOVESTATE), 0) << "a fixed resource takes no move state";
  EXPECT_EQ(fixed->getOpQuorumState(), static_cast<uint32_t>(HAS_RBOQ_QUORUM)) << "reported, not stored";
  EXPECT_EQ(floating->ResMoveState, ZV_MOVESTATE_READY);
  for (Resource *r : {fixed, floating}) r->inUse(false);
}

}  // namespace
