// Retired resources: a resource that nothing refers to any more waits in the retired list,
// comes back when a list takes it again, and is evicted after 50 newer retirements.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "daemon/model/testing/TestKinds.h"

namespace {

// A resource whose destruction takes the retired list's lock and, optionally, another
// object's lock: it can only be destroyed once eviction has let go of both.
class LockingResource : public TestResource {
 public:
  LockingResource(const char *name, ResBase *other) : TestResource(name, WQT_TYPE_FIXED, false), other_(other) {}
  ~LockingResource() override {
    (void)retiredResources().size();
    if (other_ != nullptr) std::lock_guard<std::mutex> guard(other_->its_Lock);
  }

 private:
  ResBase *other_;
};

class Retirement : public ::testing::Test {
 protected:
  void SetUp() override { clearRetired(); }
  void TearDown() override {
    clearRetired();
    for (auto it = heap_.rbegin(); it != heap_.rend(); ++it)
      if (Destructions::alive(*it)) (*it)->deleteSelf();
  }
  // A heap resource that the test releases at its end (unless it was destroyed before).
  TestResource *make(const char *name, uint32_t type = WQT_TYPE_FIXED) {
    auto *r = new TestResource(name, type, false);
    heap_.push_back(r);
    return r;
  }
  std::vector<ResBase *> heap_;
};

TEST_F(Retirement, UnlinkingTheLastReferenceRetiresTheResource) {
  TestEquivalency equivalency("e");
  TestResource *r = make("r");
  r->setValid(true, false);
  linkMember(equivalency, *r, EQUIVS);
  EXPECT_FALSE(r->onDelList());

  EXPECT_TRUE(r->chgResinList(CHG_REMOVE, EQUIVS, &equivalency, false));
  EXPECT_TRUE(r->onDelList());
  EXPECT_TRUE(retiredResources().contains(r));
  EXPECT_EQ(r->getRefCt(), 1u);
  EXPECT_FALSE(r->isValid());
  equivalency.rmvMember(r);
  EXPECT_EQ(retiredResources().size(), 1u);
}

TEST_F(Retirement, AListThatTakesTheResourceAgainBringsItBack) {
  TestEquivalency first("e1"), second("e2");
  TestResource *r = make("r");
  linkMember(first, *r, EQUIVS);
  r->chgResinList(CHG_REMOVE, EQUIVS, &first, false);
  first.rmvMember(r);
  ASSERT_TRUE(r->onDelList());

  second.addMember(r);
  EXPECT_FALSE(r->onDelList());
  EXPECT_FALSE(retiredResources().contains(r));
  EXPECT_EQ(r->getRefCt(), 0u);

  r->chgResinList(CHG_ADD, EQUIVS, &second, false);
  r->chgResinList(CHG_REMOVE, EQUIVS, &second, false);
  EXPECT_TRUE(r->onDelList());
  second.rmvMember(r);
}

TEST_F(Retirement, TheDaemonsOwnAndReferencedResourcesStay) {
  TestResource *own = make("own");
  own->setTOLVAObj(true);
  retiredResources().delRes(own, false);
  TestResource *managed = new TestResource("managed", WQT_TYPE_FIXED, true);
  heap_.push_back(managed);
  retiredResources().delRes(managed, false);
  EXPECT_EQ(retiredResources().size(), 0u);
}

TEST_F(Retirement, AFixedConstituentRetiresItsAggregate) {
  TestResource *aggregate = make("aggregate", WQT_TYPE_FLOATING);
  TestResource *constituent = make("constituent");
  constituent->setAggregateObject(aggregate);
  aggregate->addMember(constituent);
  retiredResources().delRes(constituent, false);
  EXPECT_TRUE(retiredResources().contains(aggregate));
  EXPECT_FALSE(retiredResources().contains(constituent));
  EXPECT_TRUE(aggregate->onDelList());
  EXPECT_FALSE(constituent->isValid());
  aggregate->rmvMember(constituent);
}

TEST_F(Retirement, The51stRetirementEvictsTheOldest) {
  std::vector<TestResource *> retired;
  for (int i = 0; i < 51; ++i) {
    TestResource *r = make("r");
    retiredResources().delRes(r, false);
    retired.push_back(r);
  }
  EXPECT_EQ(retiredResources().size(), RetiredResources::kLimit);
  EXPECT_FALSE(retiredResources().contains(retired.front()));
  EXPECT_TRUE(retiredResources().contains(retired.back()));
  // The evicted one was marked for deletion and destroyed with the list's reference.
  EXPECT_FALSE(Destructions::alive(retired.front()));
  EXPECT_TRUE(retiredResources().contains(retired[1]));
}

TEST_F(Retirement, EvictedAggregatesMarkTheirConstituentsForDeletion) {
  TestResource *aggregate = make("aggregate", WQT_TYPE_FLOATING);
  TestResource *constituent = make("constituent");
  constituent->setAggregateObject(aggregate);
  aggregate->addMember(constituent);
  retiredResources().delRes(aggregate, false);
  int before = Destructions::count();
  for (int i = 0; i < 50; ++i) retiredResources().delRes(make("r"), false);
  // Marked for deletion and unreferenced, the constituent went with the eviction's copy;
  // leaving its aggregate retired that again, which evicted the oldest of the others.
  EXPECT_FALSE(Destructions::alive(constituent));
  EXPECT_EQ(Destructions::count(), before + 2);
  EXPECT_TRUE(retiredResources().contains(aggregate));
  EXPECT_FALSE(aggregate->hasPtr(MBRS));
}

TEST_F(Retirement, AnEvictedAggregateWithoutConstituentsGoesToo) {
  TestResource *aggregate = make("aggregate", WQT_TYPE_FLOATING);
  retiredResources().delRes(aggregate, false);
  for (int i = 0; i < 50; ++i) retiredResources().delRes(make("r"), false);
  EXPECT_FALSE(retiredResources().contains(aggregate));
  EXPECT_FALSE(Destructions::alive(aggregate)) << "marked for deletion and destroyed with the list's reference";
}

// Eviction releases the evicted object only after dropping the retired list's lock and the
// lock of the object whose change caused the retirement.
TEST_F(Retirement, EvictionReleasesObjectsAfterDroppingTheLocks) {
  TestEquivalency equivalency("e");
  TestResource *trigger = make("trigger");
  auto *oldest = new LockingResource("oldest", trigger);
  retiredResources().delRes(oldest, false);
  for (int i = 0; i < 49; ++i) retiredResources().delRes(make("r"), false);
  linkMember(equivalency, *trigger, EQUIVS);
  int before = Destructions::count();
  trigger->chgResinList(CHG_REMOVE, EQUIVS, &equivalency, false);  // retires trigger, evicts oldest
  EXPECT_EQ(Destructions::count(), before + 1);
  EXPECT_TRUE(retiredResources().contains(trigger));
  equivalency.rmvMember(trigger);
}

TEST_F(Retirement, ReleasingAListRetiresEveryResourceOfIt) {
  TestGroup group("g");
  std::list<ResBase *> list{make("a"), &group, make("b")};
  retiredResources().releaseRsrcList(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(retiredResources().size(), 2u);
  retiredResources().releaseRsrcList(nullptr);
}

}  // namespace
