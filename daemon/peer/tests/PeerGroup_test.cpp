// The group-services bootstrap and the host-membership subscriber.
#include <gtest/gtest.h>

#include "daemon/model/Node.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/tests/PeerHostFake.h"
#include "platform/gs/LocalGroupServices.h"

using namespace dorv_gscl_V1;

namespace {

// Answers the given code to every request of one kind, passes the others on.
class RefusingTransport : public dorv_gs::ClientTransport {
 public:
  RefusingTransport(std::unique_ptr<dorv_gs::ClientTransport> inner, dorv_gs::RequestKind kind, int32_t rc)
      : inner_(std::move(inner)), kind_(kind), rc_(rc) {}
  dorv_gs::Reply call(const dorv_gs::Request &r) override {
    if (r.kind == kind_) {
      ++refused;
      return {rc_, 0};
    }
    return inner_->call(r);
  }
  bool receive(ha_gs_notification_t &out) override { return inner_->receive(out); }
  void close() override { inner_->close(); }
  int refused = 0;

 private:
  std::unique_ptr<dorv_gs::ClientTransport> inner_;
  dorv_gs::RequestKind kind_;
  int32_t rc_;
};

std::unique_ptr<GSController> refusing(dorv_gs::LocalGroupServices &services, dorv_gs::RequestKind kind, int32_t rc) {
  return std::make_unique<GSController>(0x3000f,
                                        std::make_unique<RefusingTransport>(services.connect(1), kind, rc));
}

TEST(GroupTest, BootstrapSubscribesToTheHostMembership) {
  dorv_gs::LocalGroupServices services;
  FakePeerHost host;
  Group group(host, std::make_unique<GSController>(0x3000f, services.connect(1)), false);
  EXPECT_EQ(group.getMaxMsgSize(), 2048);
  EXPECT_EQ(group.getMaxStateSize(), 256);
  EXPECT_EQ(group.getMaxGroupNameSize(), 32);
  ASSERT_TRUE(group.getSubscriber());
  services.nodeUp(2);
  ASSERT_EQ(group.getController()->dispatch(HA_GS_BLOCKING), HA_GS_OK);  // the full report
  ASSERT_EQ(group.getController()->dispatch(HA_GS_BLOCKING), HA_GS_OK);  // node 2 joins
  EXPECT_EQ(group.getSubscriber()->entryCount(), 2u);
  EXPECT_EQ(group.getSubscriber()->entryOf(2)->state, JOIN_STATE);
  EXPECT_TRUE(host.exits.empty());
}

TEST(GroupTest, FailuresOfGroupServicesEndTheDaemon) {
  dorv_gs::LocalGroupServices services;
  FakePeerHost subscribeFails;
  Group a(subscribeFails, refusing(services, dorv_gs::RequestKind::Subscribe, HA_GS_NOT_OK), false);
  EXPECT_EQ(subscribeFails.record.pauses, std::vector<int>(5, 5)) << "five tries, each failure followed by 5 s";
  EXPECT_EQ(subscribeFails.exits, std::vector<int>{1});

  FakePeerHost initFails;
  Group b(initFails, refusing(services, dorv_gs::RequestKind::Initialize, HA_GS_CONNECT_FAILED), false);
  EXPECT_EQ(initFails.record.exits, std::vector<int>{255});
  EXPECT_FALSE(b.getSubscriber());
}

TEST(TOLVASubscriberTest, ReportsBeforeAndAfterTheNodeRegisters) {
  dorv_gs::LocalGroupServices services;
  GSController controller(0x3000f, services.connect(1));
  ASSERT_EQ(controller.initialize(), HA_GS_OK);
  FakePeerHost host;
  TOLVASubscriber subscriber(controller, HA_GS_HOST_MEMBERSHIP_GROUP, host);
  EXPECT_EQ(subscriber.nodeRegister(nullptr, 4, "joining"), JOIN_STATE);
  EXPECT_EQ(subscriber.nodeRegister(nullptr, 5, "leaving"), LEAVE_STATE);
  Node four(4);
  EXPECT_EQ(subscriber.nodeRegister(&four, 4, ""), JOIN_STATE) << "the object gets the reported state";
  EXPECT_EQ(subscriber.entryCount(), 2u) << "no second entry";
  EXPECT_EQ(subscriber.entryOf(4)->pObj, &four);
  Node six(6);
  EXPECT_EQ(subscriber.nodeRegister(&six, 6, ""), NO_STATE);
  subscriber.nodeUnRegister(6);
  subscriber.nodeUnRegister(4);
  EXPECT_FALSE(subscriber.entryOf(4));
  EXPECT_EQ(subscriber.entryCount(), 1u);
}

}  // namespace
