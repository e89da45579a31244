// The client library over in-process group services, dispatched on the test's thread:
// controller settings, limits and version, provider requests and callbacks, host
// membership, expel with its deactivation, and the loss of group services.
#include "platform/gs/tests/ClientFixture.h"

namespace dorv_gs::testing {
namespace {

// Callers pass the exact number of notifications they expect, since each blocking dispatch
// delivers the next one. A failed ASSERT here returns from this helper only, so the calling test
// carries on and usually fails next on its size checks.
void dispatchTimes(GSController &controller, int times) {
  for (int i = 0; i < times; ++i) ASSERT_EQ(controller.dispatch(HA_GS_BLOCKING), HA_GS_OK);
}

TEST(GSControllerTest, SettingsLimitsAndActiveVersion) {
  LocalGroupServices services(0x02040103);
  // Connected but never initialized, which is enough for dispatch and getActiveVersion to answer
  // HA_GS_NO_INIT.
  GSController idle(0x3000f, services.connect(1));
  EXPECT_EQ(idle.dispatch(HA_GS_BLOCKING), HA_GS_NO_INIT);
  uint32_t version = 0;
  EXPECT_EQ(idle.getActiveVersion(version), HA_GS_NO_INIT);

  auto controller = initializedController(services, 1);
  EXPECT_EQ(controller->options(), 0x3000fu);
  // initializedController has already set the path and initialized, so repeating either step is
  // answered HA_GS_EXISTS.
  EXPECT_EQ(controller->initialize(), HA_GS_EXISTS);
  EXPECT_EQ(controller->setDeactivatePath("/other"), HA_GS_EXISTS);
  EXPECT_EQ(controller->dispatch(HA_GS_NON_BLOCKING), HA_GS_NOT_SUPPORTED);
  ha_gs_limits_t limits;
  ASSERT_EQ(controller->getLimits(limits), HA_GS_OK);
  EXPECT_EQ(limits.gs_max_provider_message_length, 2048);
  EXPECT_EQ(limits.gs_max_state_value_length, 256);
  EXPECT_EQ(limits.gs_max_group_name_length, 32);
  ASSERT_EQ(controller->getActiveVersion(version), HA_GS_OK);
  EXPECT_EQ(version, 0x02040103u);

  // Services built without a version report 0x02040104, which shows that the 0x02040103 above came
  // from the constructor argument.
  LocalGroupServices defaults;
  auto other = initializedController(defaults, 1);
  ASSERT_EQ(other->getActiveVersion(version), HA_GS_OK);
  EXPECT_EQ(version, 0x02040104u);
}

TEST(GSControllerTest, WithoutATransportItUsesTheInstalledFactory) {
  LocalGroupServices services;
  // No factory is installed at this point, so initialize has nothing to connect through. A factory
  // left behind by another test would break this, hence the reset further down.
  GSController unreachable(0x3000f);
  EXPECT_EQ(unreachable.initialize(), HA_GS_CONNECT_FAILED);
  // The factory is shared by the whole process and captures this test's services by reference, so
  // it must be cleared before they go out of scope.
  setTransportFactory([&services] { return services.connect(2); });
  GSController controller(0x3000f);
  EXPECT_EQ(controller.initialize(), HA_GS_OK);
  setTransportFactory(nullptr);
  // The factory is already gone, yet the join works: an initialized controller keeps its own
  // transport.
  TestProvider p(controller, 2);
  ASSERT_EQ(p.joinGroup(), HA_GS_OK);
  EXPECT_EQ(p.providerId(), ha_gs_make_provider(2, 2));
}

TEST(GSProviderTest, JoinVoteAndApprovalThroughTheCallbacks) {
  LocalGroupServices services;
  auto controller = initializedController(services, 1);
  TestProvider p(*controller, 1);
  ASSERT_EQ(p.joinGroup(), HA_GS_OK);
  // The first dispatch delivers phase 1, and nPhaseCb votes APPROVE from inside the callback. As
  // the only voter it thereby ends the protocol, so the second dispatch finds the approval.
  dispatchTimes(*controller, 2);
  std::vector<ha_gs_notification_t> seen = p.recorder.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].gs_notification_type, HA_GS_N_PHASE_NOTIFICATION);
  EXPECT_EQ(seen[1].gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
  EXPECT_EQ(seen[1].gs_current_membership, ha_gs_membership_t{ha_gs_make_provider(1, 1)});

  char text[] = "state of 60 bytes or so";
  // The length is 24, which is 23 characters and the ending zero; the zero is part of the value
  // and must come back with it.
  ha_gs_state_value_t state{static_cast<int32_t>(sizeof text), text};
  ASSERT_EQ(p.changeStateValue(state, HA_GS_ONE_PHASE, 0), HA_GS_OK);
  // A one-phase change asks for no vote, so the approval is the only notification to take.
  dispatchTimes(*controller, 1);
  EXPECT_EQ(p.recorder.seen().back().gs_current_state, std::vector<char>(text, text + sizeof text));

  // A negative length and a positive length without data are both refused.
  ha_gs_provider_message_t negative{-1, text};
  ha_gs_provider_message_t missing{5, nullptr};
  EXPECT_EQ(p.send_message(negative, HA_GS_ONE_PHASE, 0), HA_GS_BAD_PARAMETER);
  EXPECT_EQ(p.send_message(missing, HA_GS_ONE_PHASE, 0), HA_GS_BAD_PARAMETER);
  // The state change was approved at once and nothing runs now, so there is no phase to vote in.
  EXPECT_EQ(p.vote(HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT, nullptr, nullptr), HA_GS_VOTE_NOT_EXPECTED);
  EXPECT_EQ(p.goodbyeGroup(), HA_GS_OK);
  // The provider number is given up by the goodbye itself, without a dispatch.
  EXPECT_EQ(p.providerId(), 0u);
}

TEST(GSSubscriberTest, HostMembershipFullReportThenDeltas) {
  LocalGroupServices services;
  auto controller = initializedController(services, 1);
  // Even with deltas only, the first report is the full membership; the joins and leaves follow as
  // deltas.
  TestSubscriber hosts(*controller, HA_GS_HOST_MEMBERSHIP_GROUP, HA_GS_SUBSCRIBE_DELTAS_ONLY);
  ASSERT_EQ(hosts.subscribeGroup(), HA_GS_OK);
  EXPECT_EQ(hosts.subscribeGroup(), HA_GS_EXISTS);
  // Both changes happen before anything is dispatched, yet the first report still lists node 1
  // alone. A report's content is fixed when it is made, and the reports wait in order.
  services.nodeUp(2);
  services.nodeDown(2);
  dispatchTimes(*controller, 3);
  std::vector<ha_gs_notification_t> seen = hosts.recorder.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].gs_subscription_type, HA_GS_SUBSCRIPTION_MEMBERSHIP);
  // A host appears as its node number in the high 16 bits with a zero low half, so node 1 is
  // 65536.
  EXPECT_EQ(seen[0].gs_current_membership, ha_gs_membership_t{1u << 16});
  EXPECT_EQ(seen[1].gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_JOIN);
  EXPECT_EQ(seen[2].gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_LEAVE);
  EXPECT_EQ(seen[2].gs_changing_members, ha_gs_membership_t{2u << 16});
  EXPECT_EQ(hosts.unsubscribeGroup(), HA_GS_OK);
  EXPECT_EQ(hosts.unsubscribeGroup(), HA_GS_BAD_MEMBER_TOKEN);
}

TEST(GSProviderTest, ExpelRunsTheDeactivateProgramWithTheFlag) {
  LocalGroupServices services;
  auto one = initializedController(services, 1);
  auto two = initializedController(services, 2);
  TestProvider p1(*one, 1), p2(*two, 2);
  ASSERT_EQ(p1.joinGroup(), HA_GS_OK);
  // As founder, p1 takes its own phase 1 and then the approval.
  dispatchTimes(*one, 2);
  ASSERT_EQ(p2.joinGroup(), HA_GS_OK);
  // The order of these dispatches matters on a single thread: the second dispatch for two has an
  // approval to take only because p1 has voted before it.
  dispatchTimes(*one, 1);  // p1 votes in phase 1
  dispatchTimes(*two, 2);  // p2 votes, then sees the approval
  dispatchTimes(*one, 1);
  ha_gs_expel_request_t expel;
  expel.gs_expel_list = {p2.providerId()};
  expel.gs_num_phases = HA_GS_ONE_PHASE;
  expel.gs_time_limit = 180;
  // A one-phase expel has phase 1 only; a later deactivate phase would be refused.
  expel.gs_deactivate_phase = 1;
  expel.gs_deactivate_flag = "EXPEL";
  ASSERT_EQ(p1.expelMembers(expel), HA_GS_OK);
  // No dispatch is needed first: a one-phase expel takes no votes, so the program has been run by
  // the time expelMembers returns.
  std::vector<Deactivation> runs = services.deactivations();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].node, 2u);
  EXPECT_EQ(runs[0].program, "/usr/sbin/dorv/bin/stopqel");
  EXPECT_EQ(runs[0].flag, "EXPEL");
}

TEST(GSControllerTest, LosingGroupServicesIsToldOnceThenDispatchFails) {
  LocalGroupServices services;
  auto controller = initializedController(services, 1);
  TestProvider p(*controller, 1);
  TestSubscriber hosts(*controller, HA_GS_HOST_MEMBERSHIP_GROUP, HA_GS_SUBSCRIBE_DELTAS_ONLY);
  // Neither p nor hosts has joined or subscribed, yet both are told, and a single dispatch reaches
  // the two of them.
  services.nodeDown(1);
  dispatchTimes(*controller, 1);
  ASSERT_EQ(p.recorder.seen().size(), 1u);
  EXPECT_EQ(p.recorder.seen()[0].gs_summary_code, HA_GS_GROUP_SERVICES_HAS_DIED_HORRIBLY);
  ASSERT_EQ(hosts.recorder.seen().size(), 1u);
  EXPECT_EQ(hosts.recorder.seen()[0].gs_subscription_type, HA_GS_SUBSCRIPTION_GS_HAS_DIED);
  // This result other than HA_GS_OK is also what ends the dispatch loops of the threaded tests.
  EXPECT_EQ(controller->dispatch(HA_GS_BLOCKING), HA_GS_NOT_OK);
  EXPECT_EQ(p.joinGroup(), HA_GS_NOT_OK);
}

}  // namespace
}  // namespace dorv_gs::testing
