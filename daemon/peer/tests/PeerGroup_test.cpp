// The group-services bootstrap and the host-membership subscriber.
#include <gtest/gtest.h>

#include <cstring>

#include "daemon/model/Node.h"
#include "daemon/model/testing/ModelHostFake.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/testing/PeerHostFake.h"
#include "daemon/support/DaemonTimings.h"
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

  DaemonTimings fewer;
  fewer.subscribeTries = 2;
  fewer.subscribeRetryPause = std::chrono::seconds(3);
  setDaemonTimings(fewer);
  FakePeerHost shorter;
  Group c(shorter, refusing(services, dorv_gs::RequestKind::Subscribe, HA_GS_NOT_OK), false);
  setDaemonTimings(DaemonTimings{});
  EXPECT_EQ(shorter.record.pauses, std::vector<int>(2, 3)) << "the timings table's tries and pause";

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
  ModelHostFake model;
  Node four(model, 4);
  EXPECT_EQ(subscriber.nodeRegister(&four, 4, ""), JOIN_STATE) << "the object gets the reported state";
  EXPECT_EQ(subscriber.entryCount(), 2u) << "no second entry";
  EXPECT_EQ(subscriber.entryOf(4)->pObj, &four);
  Node six(model, 6);
  EXPECT_EQ(subscriber.nodeRegister(&six, 6, ""), NO_STATE);
  subscriber.nodeUnRegister(6);
  subscriber.nodeUnRegister(4);
  EXPECT_FALSE(subscriber.entryOf(4));
  EXPECT_EQ(subscriber.entryCount(), 1u);
}

// A subscriber whose host-membership reports the test delivers itself.
class ReportedSubscriber : public TOLVASubscriber {
 public:
  using TOLVASubscriber::TOLVASubscriber;
  void report(uint32_t type, uint32_t nodeNum) {
    ha_gs_subscription_notification_t n;
    n.gs_subscription_type = type;
    (type == HA_GS_SUBSCRIPTION_MEMBERSHIP ? n.gs_current_membership : n.gs_changing_members)
        .push_back(ha_gs_make_provider(nodeNum, nodeNum));
    subscribeCb(n);
  }
};

// The subscriber holds one reference on a node's object from the join it reports to the
// object until the leave: reports that repeat a join or a leave, or a leave of a node whose
// join the object never got, leave the count alone.
TEST(TOLVASubscriberTest, HoldsOneReferenceFromAReportedJoinToTheLeave) {
  struct Case {
    const char *steps;  // R the object registers, I an initial report, J joining, L leaving
    const char *held;   // the references held on the object after each step
  } cases[] = {
      {"RJL", "010"},
      {"JRL", "010"},  // the registration takes the join's reference
      {"IRJL", "0110"},
      {"RL", "00"},
      {"LRL", "000"},
      {"RJLL", "0100"},
      {"RIJL", "0110"},
      {"RJLJL", "01010"},
  };
  dorv_gs::LocalGroupServices services;
  GSController controller(0x3000f, services.connect(1));
  ASSERT_EQ(controller.initialize(), HA_GS_OK);
  FakePeerHost host;
  ModelHostFake model;
  for (const Case &c : cases) {
    ReportedSubscriber subscriber(controller, HA_GS_HOST_MEMBERSHIP_GROUP, host);
    Node node(model, 4);
    node.upRef(false, false);  // another user of the object
    for (size_t i = 0; c.steps[i]; ++i) {
      switch (c.steps[i]) {
        case 'R':
          // As the node's registration does: a node reported joined is told so, holding the
          // join's reference.
          if (subscriber.nodeRegister(&node, 4, "") == JOIN_STATE) {
            node.upRef(false, false);
            node.nodeJoin();
          }
          break;
        case 'I': subscriber.report(HA_GS_SUBSCRIPTION_MEMBERSHIP, 4); break;
        case 'J': subscriber.report(HA_GS_SUBSCRIPTION_DELTA_JOIN, 4); break;
        case 'L': subscriber.report(HA_GS_SUBSCRIPTION_DELTA_LEAVE, 4); break;
      }
      EXPECT_EQ(node.getRefCt(), 1u + static_cast<unsigned>(c.held[i] - '0')) << c.steps << ", step " << i;
    }
    EXPECT_EQ(subscriber.entryOf(4)->state, c.steps[std::strlen(c.steps) - 1] == 'L' ? LEAVE_STATE : JOIN_STATE);
    subscriber.nodeUnRegister(4);
    while (node.getRefCt() > 0) node.decRef(false);
  }
}

}  // namespace
