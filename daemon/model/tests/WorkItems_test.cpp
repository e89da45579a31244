// Work and timer items: a worker item runs its target's work, gives its reference back and
// ends itself; parameters carry pointers whole.
#include <gtest/gtest.h>

#include <cstdint>

#include "daemon/model/ResTime.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/testing/TestKinds.h"

namespace {

class Target : public TestGroup {
 public:
  Target() : TestGroup("target") {}
  void doWork(ResWork *work) override {
    workSeen = work->getReason();
    pointerSeen = work->parm.vp;
  }
  void doTime(ResTime *timer) override {
    timeSeen = timer->getReason();
    ResBase::doTime(timer);
  }
  int workSeen = -1;
  int timeSeen = -1;
  void *pointerSeen = nullptr;
};

TEST(WorkItems, AParameterHoldsAPointerWhole) {
  static_assert(sizeof(workparm_t) == 8);
  workparm_t parm{};
  auto *high = reinterpret_cast<void *>(uintptr_t{0x7fff12345678abcdULL});
  parm.vp = high;
  EXPECT_EQ(parm.vp, high);
}

TEST(WorkItems, WorkerPathRunsTheTargetAndReturnsTheReference) {
  Target target;
  auto *work = new ResWork(&target, 1);
  int marker = 0;
  work->parm.vp = &marker;
  EXPECT_FALSE(work->parm3.b);
  EXPECT_EQ(work->getType(), RESWORK_TYPE);
  work->upRef(false);  // as the worker does when it schedules the item
  EXPECT_EQ(target.getRefCt(), 1u);
  work->doWork();  // the item ends itself here
  EXPECT_EQ(target.workSeen, 1);
  EXPECT_EQ(target.pointerSeen, &marker);
  EXPECT_EQ(target.getRefCt(), 0u);
}

TEST(WorkItems, AFiredTimerHandsItsReferenceToTheTarget) {
  Target target;
  ResTime timer(0, &target);
  timer.reason = NODE_SUSPEND_TO;
  timer.upRef(false);  // the worker's reference when the timer starts
  timer.doTime();
  EXPECT_EQ(target.timeSeen, NODE_SUSPEND_TO);
  EXPECT_EQ(target.getRefCt(), 0u);
}

}  // namespace
