// Joins: the founder votes on its own join, membership order and leader, held and
// batched joins, rejected joins, the checks of a join request, and a group founded again
// by a join held while its last member went.
#include "platform/gs/tests/MachineFixture.h"

namespace dorv_gs::testing {
namespace {

using JoinTest = MachineFixture;

TEST_F(JoinTest, FounderVotesOnItsOwnJoinAndBecomesLeader) {
  ClientId a = client(1);
  ASSERT_EQ(join(a), HA_GS_OK);
  ha_gs_notification_t phase1 = one(a);
  EXPECT_EQ(phase1.gs_notification_type, HA_GS_N_PHASE_NOTIFICATION);
  EXPECT_EQ(phase1.gs_request_type, HA_GS_JOIN);
  EXPECT_EQ(phase1.gs_phase_number, 1u);
  EXPECT_EQ(phase1.gs_proposer, pid(1));
  // The founder is listed as changing but is not yet a member; it enters the membership with the
  // approval.
  EXPECT_TRUE(phase1.gs_current_membership.empty());
  EXPECT_EQ(phase1.gs_changing_members, ha_gs_membership_t{pid(1)});
  EXPECT_TRUE(phase1.gs_whats_changed & HA_GS_PROPOSED_MEMBERSHIP);
  EXPECT_FALSE(phase1.gs_whats_changed & HA_GS_CURRENT_STATE_VALUE);

  // A vote may carry a state value. This one becomes the group's state on approval, where the
  // updated state flag announces it.
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE, "cvn-1"), HA_GS_OK);
  ha_gs_notification_t approved = one(a);
  EXPECT_EQ(approved.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
  EXPECT_TRUE(approved.gs_whats_changed & HA_GS_UPDATED_MEMBERSHIP);
  EXPECT_EQ(approved.gs_current_membership, ha_gs_membership_t{pid(1)});
  EXPECT_TRUE(approved.gs_whats_changed & HA_GS_UPDATED_STATE_VALUE);
  EXPECT_EQ(approved.gs_current_state, bytes("cvn-1"));
  // The node is in the high 16 bits and the instance in the low ones: 65536 + 1 = 65537.
  EXPECT_EQ(pid(1), (1u << 16) | 1u);
}

TEST_F(JoinTest, JoinsWhileAProtocolRunsAreHeldAndBatchedInRequestOrder) {
  ClientId a = client(1), b = client(2), c = client(3);
  formGroup({a});
  // Gives the group a state value, so that the joiners can be checked for learning it in phase 1.
  ASSERT_EQ(changeState(a, "s1", HA_GS_ONE_PHASE), HA_GS_OK);
  take(a);
  // An n-phase message stays open until a votes, which is what holds the joins that follow.
  ASSERT_EQ(sendMessage(a, "busy", HA_GS_N_PHASE), HA_GS_OK);
  take(a);
  // Never refused while the message protocol runs, and nothing is told yet.
  ASSERT_EQ(join(c), HA_GS_OK);
  // b asks after c, so that the request order 3, 2 differs from the node order and the checks can
  // tell them apart.
  ASSERT_EQ(join(b), HA_GS_OK);
  EXPECT_TRUE(take(b).empty());
  EXPECT_TRUE(take(c).empty());
  // a is the only voter, so this ends the message protocol and starts one join for both waiting
  // clients.
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  take(a);  // approval of the message, then phase 1 of the batched join
  for (ClientId id : {b, c}) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_request_type, HA_GS_JOIN);
    EXPECT_EQ(n.gs_changing_members, (ha_gs_membership_t{pid(3), pid(2)}));
    EXPECT_EQ(n.gs_current_membership, ha_gs_membership_t{pid(1)});
    EXPECT_EQ(n.gs_current_state, bytes("s1")) << "joiners learn the group's state value";
    EXPECT_EQ(n.gs_proposer, pid(nodeOf[id])) << "each joiner sees its own request";
  }
  // The batch is a single protocol: each member and each joiner votes once, and nothing is
  // approved before the third vote.
  for (ClientId id : {a, b, c}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  for (ClientId id : {a, b, c}) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
    // The members already there keep their places and the joiners follow in request order, here 1,
    // 3, 2.
    EXPECT_EQ(n.gs_current_membership, (ha_gs_membership_t{pid(1), pid(3), pid(2)}));
  }
  // The leader is the front of the membership. The founder keeps that place when others join.
  EXPECT_EQ(machine.members(2, "VEK.Ombrel").front(), pid(1));
}

TEST_F(JoinTest, RejectedJoinLeavesTheJoinerOutside) {
  ClientId a = client(1), b = client(2);
  formGroup({a});
  ASSERT_EQ(join(b), HA_GS_OK);
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The vote of one member is enough to reject, although the joiner has approved.
  ASSERT_EQ(vote(a, HA_GS_VOTE_REJECT), HA_GS_OK);
  // Phase 1 was never taken, so it is still in the queue and the rejection is the last entry.
  ha_gs_notification_t n = take(b).back();
  EXPECT_EQ(n.gs_notification_type, HA_GS_REJECTED_NOTIFICATION);
  EXPECT_EQ(n.gs_summary_code, HA_GS_EXPLICIT_REJECT);
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), ha_gs_membership_t{pid(1)});
  // It may try again with the same provider.
  EXPECT_EQ(join(b), HA_GS_OK);
}

TEST_F(JoinTest, JoinRequestsAreChecked) {
  // Both clients are on node 1 and so ask for the same provider number, which makes b's valid
  // request a duplicate.
  ClientId a = client(1), b = client(1);
  formGroup({a});
  // One character over the limit of 32.
  ha_gs_group_attributes_t tooLong = groupAttributes(std::string(33, 'g'));
  ha_gs_group_attributes_t other = groupAttributes();
  // The group already exists, so a joiner's attributes must agree with those it was formed with; a
  // different default vote is enough to be refused.
  other.gs_group_default_vote = HA_GS_VOTE_APPROVE;
  ha_gs_group_attributes_t noSize = groupAttributes("G2");
  // Names a group that does not exist, so what is refused here is the attributes themselves and
  // not a mismatch.
  noSize.gs_sizeof_group_attributes = 0;
  ha_gs_group_attributes_t source = groupAttributes("G3");
  source.gs_source_group_name = "src";
  struct Case {
    ClientId who;
    ha_gs_group_attributes_t attributes;
    int32_t rc;
  } cases[] = {
      {a, groupAttributes(), HA_GS_EXISTS},
      {b, groupAttributes(), HA_GS_DUPLICATE_INSTANCE_NUMBER},
      {b, tooLong, HA_GS_NAME_TOO_LONG},
      {b, other, HA_GS_BAD_GROUP_ATTRIBUTES},
      {b, noSize, HA_GS_BAD_GROUP_ATTRIBUTES},
      {b, source, HA_GS_INVALID_SOURCE_GROUP},
      {b, groupAttributes(HA_GS_HOST_MEMBERSHIP_GROUP), HA_GS_BAD_PARAMETER},
  };
  for (const Case &c : cases) EXPECT_EQ(join(c.who, c.attributes), c.rc) << c.attributes.gs_group_name;

  // Client 99 is connected but has sent no Initialize request, while 12345 was never connected;
  // the two are told apart by their return codes.
  ASSERT_TRUE(machine.connect(99, 2));
  Request r;
  r.kind = RequestKind::Join;
  r.attributes = groupAttributes();
  EXPECT_EQ(machine.request(99, r).rc, HA_GS_NO_INIT);
  EXPECT_EQ(machine.request(12345, r).rc, HA_GS_NOT_OK);
  EXPECT_FALSE(machine.connect(100, 42)) << "a node that is not up has no processes";
}

TEST_F(JoinTest, AJoinHeldWhileTheLastMemberGoesFoundsTheGroupAgainWithoutItsStateValue) {
  ClientId a = client(1), b = client(2);
  formGroup({a});
  ASSERT_EQ(changeState(a, "old", HA_GS_ONE_PHASE), HA_GS_OK);
  // Keeps a protocol open so that b's join is held instead of starting beside a.
  ASSERT_EQ(sendMessage(a, "busy", HA_GS_N_PHASE), HA_GS_OK);
  ASSERT_EQ(join(b), HA_GS_OK);
  take(a);
  // The only member goes, so nobody is left to vote on the message or on a failure leave. The
  // group ends, and the held join then founds it anew.
  machine.disconnect(a);
  // Events given to the machine directly are followed by pump() before notifications are read.
  pump();
  ha_gs_notification_t n = one(b);
  EXPECT_EQ(n.gs_request_type, HA_GS_JOIN);
  // b is in the position of a founder: no members yet, and its own vote decides.
  EXPECT_TRUE(n.gs_current_membership.empty());
  EXPECT_FALSE(n.gs_whats_changed & HA_GS_CURRENT_STATE_VALUE) << "the state value ended with the last member";
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The approval must not bring the old value back either.
  n = one(b);
  EXPECT_EQ(n.gs_current_membership, ha_gs_membership_t{pid(2)});
  EXPECT_FALSE(n.gs_whats_changed & HA_GS_CURRENT_STATE_VALUE);
}

TEST_F(JoinTest, OnePhaseGroupsApproveJoinsAtOnce) {
  ha_gs_group_attributes_t a1 = groupAttributes("Quick");
  // The group's attributes decide how many phases a join takes. With one phase there is no vote,
  // and the approval is the first notification the joiner gets.
  a1.gs_num_phases = HA_GS_ONE_PHASE;
  ClientId a = client(1), b = client(2);
  ASSERT_EQ(join(a, a1), HA_GS_OK);
  EXPECT_EQ(one(a).gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
  ASSERT_EQ(join(b, a1), HA_GS_OK);
  EXPECT_EQ(one(a).gs_current_membership, (ha_gs_membership_t{pid(1), pid(2)}));
  EXPECT_EQ(one(b).gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
}

TEST_F(JoinTest, AClientHoldsABoundedNumberOfGroupsAndSubscriptions) {
  ClientId a = client(1);
  Request r;
  r.kind = RequestKind::Join;
  r.instance = 1;
  // Every join uses its own handle and its own group, because a second join to the same group
  // would be refused as existing. None of these joins is voted on, so joins still in phase 1 count
  // towards the limit.
  for (uint32_t h = 1; h <= HA_GS_MAX_HANDLES_PER_CLIENT; ++h) {
    r.handle = h;
    r.attributes = groupAttributes();
    r.attributes.gs_group_name = "g" + std::to_string(h);
    ASSERT_EQ(send(a, r).rc, HA_GS_OK) << h;
  }
  r.handle = HA_GS_MAX_HANDLES_PER_CLIENT + 1;
  r.attributes.gs_group_name = "one-too-many";
  // One past the limit is refused even though both the handle and the group are new.
  EXPECT_EQ(send(a, r).rc, HA_GS_NO_MEMORY);
  Request s;
  s.kind = RequestKind::Subscribe;
  s.handle = HA_GS_MAX_HANDLES_PER_CLIENT + 2;
  s.attributes.gs_group_name = HA_GS_HOST_MEMBERSHIP_GROUP;
  s.subscription_control = HA_GS_SUBSCRIBE_ALL;
  // The client holds no subscription at all, so this refusal shows that groups and subscriptions
  // draw on the same limit.
  EXPECT_EQ(send(a, s).rc, HA_GS_NO_MEMORY);
}

}  // namespace
}  // namespace dorv_gs::testing
