// The group-services client library (GSController, GSProvider) over dorvd's transport:
// a provider in this process joins the group of the test daemons, votes through its
// callbacks and receives their messages, with limits and active version from dorvd.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/gs/GSController.h"
#include "platform/gs/GSProvider.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubgs/HubGsTransport.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_gscl_V1;

class RecordingProvider : public GSProvider {
 public:
  using GSProvider::GSProvider;
  void nPhaseCb(const ha_gs_n_phase_notification_t &) override {
    vote(HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT, nullptr, nullptr);
  }
  void approvedCb(const ha_gs_approved_notification_t &n) override {
    std::lock_guard lock(mutex_);
    if (n.gs_whats_changed & HA_GS_UPDATED_MEMBERSHIP) members_ = n.gs_current_membership;
    if (n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE) messages_.emplace_back(n.gs_message.begin(), n.gs_message.end());
    changed_.notify_all();
  }
  bool waitFor(const std::function<bool(const ha_gs_membership_t &, const std::vector<std::string> &)> &holds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return holds(members_, messages_); });
  }

 private:
  std::mutex mutex_;  // guards members_ and messages_
  std::condition_variable changed_;
  ha_gs_membership_t members_;
  std::vector<std::string> messages_;
};

TEST(GsClientApi, ProviderOfThisProcessJoinsTheDaemonsGroupThroughDorvd) {
  TestCluster c(2, "* td " + TestCluster::testDaemon() + " --join VEK.Test\n", {"--platform-version", "2.5.0.1"});
  ASSERT_TRUE(c.waitAllReady(2));

  GSController controller(0x3000f, std::make_unique<dorv_hub::HubGsTransport>(
                                        dorv_hub::HubClient::connectAsClient(c.socketPath(), "node2", "api-test")));
  ASSERT_EQ(controller.setDeactivatePath("/usr/sbin/dorv/bin/stopqel"), HA_GS_OK);
  ASSERT_EQ(controller.initialize(), HA_GS_OK);
  ha_gs_limits_t limits;
  ASSERT_EQ(controller.getLimits(limits), HA_GS_OK);
  EXPECT_EQ(limits.gs_max_provider_message_length, 2048);
  uint32_t version = 0;
  ASSERT_EQ(controller.getActiveVersion(version), HA_GS_OK);
  EXPECT_EQ(version, 0x02050001u);  // the cluster's platform_version
  std::vector<std::thread> dispatchers;
  for (int i = 0; i < 2; ++i)
    dispatchers.emplace_back([&] { while (controller.dispatch(HA_GS_BLOCKING) == HA_GS_OK) {} });

  RecordingProvider provider(controller);
  ha_gs_group_attributes_t attributes;
  attributes.gs_sizeof_group_attributes = 44;
  attributes.gs_client_version = 1;
  attributes.gs_time_limit = 10;
  attributes.gs_group_name = "VEK.Test";
  provider.setGroupAttributes(attributes);
  provider.setInstanceNumber(100);
  ASSERT_EQ(provider.joinGroup(), HA_GS_OK);
  const ha_gs_provider_t self = ha_gs_make_provider(2, 100);
  ASSERT_TRUE(provider.waitFor([&](const ha_gs_membership_t &m, const auto &) {
    return m.size() == 3 && m.back() == self;
  }));

  // A daemon's one-phase message reaches this provider.
  dorv_hub::Reply r = c.hub().request(
      dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_DAEMON_REQUEST,
      dorv_hub::WireWriter().str("node1").str("td").u8(dorv_hub::REQUEST_OTHER).u16(8).u16(0).u16(0).str("to-api").take());
  ASSERT_EQ(r.pieces.at(0), "HA_GS_OK");
  EXPECT_TRUE(provider.waitFor([](const auto &, const std::vector<std::string> &msgs) {
    return std::find(msgs.begin(), msgs.end(), "to-api") != msgs.end();
  }));

  ASSERT_EQ(provider.goodbyeGroup(), HA_GS_OK);
  // Killing the node this process is a client of ends its group-services connection: the
  // dispatchers see the loss and return.
  ASSERT_EQ(c.ctl({"kill-node", "node2"}).status, 0);
  for (std::thread &t : dispatchers) t.join();
}

}  // namespace
}  // namespace cluster_test
