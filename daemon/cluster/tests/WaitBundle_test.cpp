// The wait bundle and the batch of WQT questions: the counts decide at the deadline, and an
// answer that arrives after the asker gave up finds live objects and is dropped.
#include <atomic>

#include "daemon/cluster/internal/ConditionBundle.h"
#include "daemon/cluster/internal/WqtBatch.h"
#include "daemon/cluster/testing/ClusterFixture.h"

namespace cluster_unit {
namespace {

TEST(ConditionBundleTest, TheCountsDecideAtTheDeadline) {
  dorv_base::VirtualClock clock;
  dorv_base::setProcessClock(&clock);
  {
    auto bundle = ConditionBundle::make();
    dorv_base::UniqueMutexLock lock(bundle->aMutex);
    bundle->setCount(0, 0);
    bundle->setCount(3, 1);
    EXPECT_EQ(bundle->waitFor(lock, 0, {0}), ConditionBundle::WaitEnd::ANSWERED);
    EXPECT_EQ(bundle->waitFor(lock, 0, {0, 3}), ConditionBundle::WaitEnd::TIMED_OUT);
    lock.unlock();
    EXPECT_TRUE(bundle->answer(3));
    lock.lock();
    EXPECT_EQ(bundle->waitFor(lock, 0, {0, 3}), ConditionBundle::WaitEnd::ANSWERED);
    bundle->abandon(lock);
    lock.unlock();
    bool ran = false;
    EXPECT_FALSE(bundle->answer(0, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(countOf(*bundle, 0), 0) << "a dropped answer changes no count";
  }
  dorv_base::setProcessClock(nullptr);
}

// A validation answer that reports whether its bundle still wanted it.
class Recording : public RMACValidateRHResponseV1 {
 public:
  Recording(ConditionBundlePtr bundle, std::shared_ptr<std::atomic<int>> dropped)
      : bundle_(std::move(bundle)), dropped_(std::move(dropped)) {}
  int processIndividualResponse(mc_rsrc_hndl_rsp_t *) override {
    if (!bundle_->answer(0)) ++*dropped_;
    return 0;
  }

 private:
  ConditionBundlePtr bundle_;
  std::shared_ptr<std::atomic<int>> dropped_;
};

class WaitBundle : public ClusterFixture {};

TEST_F(WaitBundle, ALateAnswerFindsLiveObjectsAndIsDropped) {
  const zv_resource_handle_t app = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("a"))});
  start();
  auto dropped = std::make_shared<std::atomic<int>>(0);
  server.holdAnswers(true);
  timeOut(
      [&] {
        WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
        dorv_base::UniqueMutexLock lock(batch->bundle().aMutex);
        batch->bundle().setCount(0, 1);
        ASSERT_NE(batch->add(std::make_unique<RMACValidateRHRequestV1>(&app, 1),
                             std::make_unique<Recording>(batch->sharedBundle(), dropped)),
                  nullptr);
        ASSERT_TRUE(batch->send());
        EXPECT_EQ(batch->bundle().waitFor(lock, 30, {0}), ConditionBundle::WaitEnd::TIMED_OUT);
        batch->bundle().abandon(lock);
      },
      30);
  // The asker and its batch reference are gone; the completion callback keeps the rest.
  server.releaseHeld();
  EXPECT_TRUE(eventually([&] { return dropped->load() == 1; }));
}

TEST_F(WaitBundle, AnEmptyBatchIsNotSent) {
  start();
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  const size_t before = server.requestCount();
  EXPECT_TRUE(batch->empty());
  EXPECT_FALSE(batch->send());
  EXPECT_EQ(server.requestCount(), before);
}

}  // namespace
}  // namespace cluster_unit
