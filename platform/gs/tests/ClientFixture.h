#pragma once
// Client processes over in-process group services: a controller per process and a
// provider that records its notifications and can answer phases by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gs/GSController.h"
#include "platform/gs/GSProvider.h"
#include "platform/gs/GSSubscriber.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/gs/tests/MachineFixture.h"

namespace dorv_gs::testing {

// Notifications as a provider or subscriber saw them, waited on with a bound.
class Recorder {
 public:
  void add(const ha_gs_notification_t &n) {
    std::lock_guard lock(mutex_);
    seen_.push_back(n);
    changed_.notify_all();
  }
  // Waits until at least count notifications arrived; false after the bound.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= count; });
  }
  std::vector<ha_gs_notification_t> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;  // guards seen_
  std::condition_variable changed_;
  std::vector<ha_gs_notification_t> seen_;
};

class TestProvider : public GSProvider {
 public:
  // Answers every n-phase notification with this vote: HA_GS_NULL_VOTE does not vote,
  // HA_GS_VOTE_CONTINUE continues in phase 1 and approves in the later phases.
  TestProvider(GSController &controller, uint32_t instance, ha_gs_vote_value_t autoVote = HA_GS_VOTE_APPROVE)
      : GSProvider(controller), autoVote_(autoVote) {
    setGroupAttributes(testing::groupAttributes());
    setInstanceNumber(instance);
  }
  ~TestProvider() override { stopDeliveries(); }

  void nPhaseCb(const ha_gs_n_phase_notification_t &n) override {
    Inside inside(*this);
    record(n);
    if (onPhase) onPhase(n);
    ha_gs_vote_value_t v = stopVoting ? HA_GS_NULL_VOTE : autoVote_;
    if (v == HA_GS_VOTE_CONTINUE && n.gs_phase_number > 1) v = HA_GS_VOTE_APPROVE;
    if (v != HA_GS_NULL_VOTE) {
      EXPECT_EQ(vote(v, HA_GS_VOTE_REJECT, nullptr, nullptr), HA_GS_OK);
    }
  }
  void approvedCb(const ha_gs_approved_notification_t &n) override { recordInside(n); }
  void rejectedCb(const ha_gs_rejected_notification_t &n) override { recordInside(n); }
  void announcementCb(const ha_gs_announcement_notification_t &n) override { recordInside(n); }

  std::function<void(const ha_gs_notification_t &)> onPhase;  // set before joining
  Recorder recorder;
  std::atomic<bool> overlapped{false};  // two callbacks of this provider ran at once
  std::atomic<bool> stopVoting{false};  // set while the processes are taken down

 private:
  // Marks a callback running, noting an overlap with another one.
  struct Inside {
    explicit Inside(TestProvider &p) : p(p) {
      if (p.inside_.fetch_add(1) != 0) p.overlapped = true;
    }
    ~Inside() { p.inside_.fetch_sub(1); }
    TestProvider &p;
  };
  void record(const ha_gs_notification_t &n) { recorder.add(n); }
  void recordInside(const ha_gs_notification_t &n) {
    Inside inside(*this);
    record(n);
  }
  ha_gs_vote_value_t autoVote_;
  std::atomic<int> inside_{0};
};

class TestSubscriber : public GSSubscriber {
 public:
  TestSubscriber(GSController &controller, const char *group, uint32_t control)
      : GSSubscriber(controller, group, control) {}
  ~TestSubscriber() override { stopDeliveries(); }
  void subscribeCb(const ha_gs_subscription_notification_t &n) override { recorder.add(n); }
  Recorder recorder;
};

inline std::unique_ptr<GSController> initializedController(LocalGroupServices &services, NodeNumber node) {
  auto controller = std::make_unique<GSController>(0x3000f, services.connect(node));
  EXPECT_EQ(controller->setDeactivatePath("/usr/sbin/dorv/bin/stopqel"), HA_GS_OK);
  EXPECT_EQ(controller->initialize(), HA_GS_OK);
  return controller;
}

}  // namespace dorv_gs::testing
