// The test daemon's group member over in-process group services, with the answers of its
// requests held back where the scenarios' load can delay them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/gs/LocalGroupServices.h"
#include "tests/cluster/TestMember.h"

namespace cluster_test {
namespace {

using namespace dorv_gscl_V1;

// Holds the answer of the join until the member has handled the join's approval: the
// receiving thread runs ahead of the thread that asked, as it may when a machine is busy.
class JoinAnswerAfterApproval : public dorv_gs::ClientTransport {
 public:
  explicit JoinAnswerAfterApproval(std::unique_ptr<dorv_gs::ClientTransport> inner) : inner_(std::move(inner)) {}

  dorv_gs::Reply call(const dorv_gs::Request &request) override {
    dorv_gs::Reply reply = inner_->call(request);
    if (request.kind == dorv_gs::RequestKind::Join) {
      std::unique_lock lock(mutex_);
      handled_.wait_for(lock, std::chrono::seconds(10), [this] { return approvalHandled_; });
    }
    return reply;
  }
  bool receive(ha_gs_notification_t &out) override {
    {
      std::lock_guard lock(mutex_);
      approvalHandled_ = approvalHandedOut_;  // the receiver asks again once it handled it
    }
    handled_.notify_all();
    const bool got = inner_->receive(out);
    std::lock_guard lock(mutex_);
    approvalHandedOut_ = approvalHandedOut_ || (got && out.gs_notification_type == HA_GS_APPROVED_NOTIFICATION);
    return got;
  }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<dorv_gs::ClientTransport> inner_;
  std::mutex mutex_;
  std::condition_variable handled_;
  bool approvalHandedOut_ = false;
  bool approvalHandled_ = false;
};

TEST(TestMember, ReportsItselfJoinedWhenTheApprovalCameBeforeTheJoinsAnswer) {
  dorv_gs::LocalGroupServices services;
  TestMember member(std::make_unique<JoinAnswerAfterApproval>(services.connect(1)), nullptr, "G", 5, 1);
  const std::string report = member.report();
  EXPECT_EQ(report.substr(0, report.find('\n')), "provider=65537 leader=65537 members=65537 state= joined=1");
  EXPECT_NE(report.find("approved join changing 65537"), std::string::npos) << report;
}

}  // namespace
}  // namespace cluster_test
