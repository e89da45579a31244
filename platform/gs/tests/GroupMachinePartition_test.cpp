// Host membership reports, and partitions: each side keeps its own group; at heal the
// losing side's groups dissolve, its nodes are named, and every subscriber is brought up to
// date with the joined cluster.
#include "platform/gs/tests/MachineFixture.h"

namespace dorv_gs::testing {
namespace {

// Adds a fourth client, no member of the group, that subscribes to host membership from node 2. In
// the tests that split {1} from {2, 3} it therefore sits on the winning side and sees only node 1
// go and come back.
class PartitionTest : public ThreeMembers {
 protected:
  void SetUp() override {
    // The three members come first, so b is already pid(2) and the watcher on the same node stays
    // a pure subscriber under client id 4.
    ThreeMembers::SetUp();
    watcher = client(2);
    Request s;
    s.kind = RequestKind::Subscribe;
    s.handle = 5;
    s.attributes.gs_group_name = HA_GS_HOST_MEMBERSHIP_GROUP;
    s.subscription_control = HA_GS_SUBSCRIBE_DELTAS_ONLY;
    EXPECT_EQ(send(watcher, s).rc, HA_GS_OK);
    // Even a deltas-only subscription opens with one full report. Taking it here leaves the inbox
    // empty, so each test's first one(watcher) sees only what the test caused.
    ha_gs_notification_t full = one(watcher);
    EXPECT_EQ(full.gs_subscription_type, HA_GS_SUBSCRIPTION_MEMBERSHIP);
    EXPECT_EQ(full.gs_current_membership, (ha_gs_membership_t{1u << 16, 2u << 16, 3u << 16}));
  }
  ClientId watcher = 0;
};

TEST_F(PartitionTest, HostMembershipReportsJoinsAndLeavesAsDeltas) {
  machine.nodeUp(4);
  // nodeUp goes straight to the machine and not through send, so its reports stay in the machine
  // until pump moves them to the inboxes.
  pump();
  ha_gs_notification_t up = one(watcher);
  EXPECT_EQ(up.gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_JOIN);
  EXPECT_EQ(up.gs_changing_members, ha_gs_membership_t{4u << 16});
  machine.nodeDown(4);
  pump();
  ha_gs_notification_t down = one(watcher);
  EXPECT_EQ(down.gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_LEAVE);
  EXPECT_EQ(down.gs_changing_members, ha_gs_membership_t{4u << 16});
}

TEST_F(PartitionTest, EachSideFormsItsOwnGroupAndTheSmallerSideDissolvesAtHeal) {
  // Node 3 is up and must be on a side. The refusal leaves the cluster whole, or the next call
  // would be refused as already partitioned.
  EXPECT_FALSE(machine.partition({{1}, {2}})) << "node 3 on no side";
  ASSERT_TRUE(machine.partition({{1}, {2, 3}}));
  pump();
  EXPECT_EQ(one(watcher).gs_changing_members, ha_gs_membership_t{1u << 16});
  // Each side treats the other's members as failed: a is told that 2 and 3 are leaving, b and c
  // that 1 is.
  ha_gs_notification_t onA = one(a);
  EXPECT_EQ(onA.gs_changing_members, (ha_gs_membership_t{pid(2), pid(3)}));
  EXPECT_EQ(onA.gs_leave_list[0].gs_leave_reason, HA_GS_NODE_UNREACHABLE);
  EXPECT_EQ(one(b).gs_changing_members, ha_gs_membership_t{pid(1)});
  take(c);
  // The failure leaves wait for votes. The vote of a alone completes the one on its side, while
  // the other side needs both b and c.
  for (ClientId id : {a, b, c}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), ha_gs_membership_t{pid(1)});
  EXPECT_EQ(machine.members(3, "VEK.Ombrel"), (ha_gs_membership_t{pid(2), pid(3)}));
  // Each side runs its own protocols.
  for (ClientId id : {a, b, c}) take(id);
  // Different values on the two sides show later whose state outlived the heal. Both changes are
  // one-phase, so no votes are needed.
  EXPECT_EQ(changeState(a, "side-1", HA_GS_ONE_PHASE), HA_GS_OK);
  EXPECT_EQ(changeState(b, "side-2", HA_GS_ONE_PHASE), HA_GS_OK);
  EXPECT_EQ(one(a).gs_current_state, bytes("side-1"));
  EXPECT_EQ(one(c).gs_current_state, bytes("side-2"));
  // Empties b's inbox so that the check after the heal proves b heard nothing at all.
  take(b);

  // One node against two: side {1} loses, and heal returns the losing nodes.
  EXPECT_EQ(machine.heal(), std::vector<NodeNumber>{1});
  pump();
  ha_gs_notification_t gone = one(a);
  EXPECT_EQ(gone.gs_notification_type, HA_GS_ANNOUNCEMENT_NOTIFICATION);
  EXPECT_EQ(gone.gs_summary_code, HA_GS_GROUP_DISSOLVED);
  EXPECT_TRUE(take(b).empty());
  EXPECT_EQ(one(watcher).gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_JOIN);
  // Asked on node 1, the machine now answers with the survivors' group, of which pid(1) is no
  // longer a member.
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), (ha_gs_membership_t{pid(2), pid(3)}));

  // The dissolved side's process comes back as if restarted and joins the survivors.
  machine.disconnect(a);
  // A new client id on the same node: join takes the instance from the node, so this client
  // becomes pid(1) just as a was.
  ClientId again = client(1);
  ASSERT_EQ(join(again), HA_GS_OK);
  ha_gs_notification_t n = one(again);
  EXPECT_EQ(n.gs_current_state, bytes("side-2"));
  for (ClientId id : {b, c, again}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // Members stand in the order they joined, not by number, so the returning pid(1) comes last.
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), (ha_gs_membership_t{pid(2), pid(3), pid(1)}));
}

TEST_F(PartitionTest, AProviderGroupCanBeWatchedForMembershipAndState) {
  Request s;
  s.kind = RequestKind::Subscribe;
  // Handle 5 already holds the watcher's host subscription; a second handle keeps the two apart on
  // one client.
  s.handle = 6;
  s.attributes.gs_group_name = "VEK.Ombrel";
  s.subscription_control = HA_GS_SUBSCRIBE_ALL;
  ASSERT_EQ(send(watcher, s).rc, HA_GS_OK);
  EXPECT_EQ(one(watcher).gs_current_membership, (ha_gs_membership_t{pid(1), pid(2), pid(3)}));
  ASSERT_EQ(changeState(a, "watched", HA_GS_ONE_PHASE), HA_GS_OK);
  ha_gs_notification_t state = one(watcher);
  EXPECT_EQ(state.gs_subscription_type, HA_GS_SUBSCRIPTION_STATE);
  EXPECT_EQ(state.gs_current_state, bytes("watched"));
  // A one-phase leave is approved without votes, so the watcher's delta is there as soon as send
  // returns.
  ASSERT_EQ(leave(c, HA_GS_ONE_PHASE), HA_GS_OK);
  ha_gs_notification_t left = one(watcher);
  EXPECT_EQ(left.gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_LEAVE);
  EXPECT_EQ(left.gs_changing_members, ha_gs_membership_t{pid(3)});
  s.attributes.gs_group_name = "NoSuchGroup";
  s.handle = 7;
  EXPECT_EQ(send(watcher, s).rc, HA_GS_UNKNOWN_GROUP);
}

TEST_F(PartitionTest, NotifyMergeGroupsHearOfTheMergeBeforeTheyDissolve) {
  ha_gs_group_attributes_t notify = groupAttributes("Notify");
  notify.gs_merge_control = HA_GS_NOTIFY_MERGE;
  // One phase lets this join finish without a vote. The group has a as its only member, so the
  // split takes nobody from it.
  notify.gs_num_phases = HA_GS_ONE_PHASE;
  Request j;
  j.kind = RequestKind::Join;
  j.handle = 2;
  j.instance = 1;
  j.attributes = notify;
  ASSERT_EQ(send(a, j).rc, HA_GS_OK);
  take(a);
  ASSERT_TRUE(machine.partition({{1}, {2, 3}}));
  pump();
  // Drops what the split itself caused. Nobody votes on the failure leave in "VEK.Ombrel", so the
  // heal meets a group whose protocol is still open.
  take(a);
  machine.heal();
  pump();
  std::vector<ha_gs_notification_t> got = take(a);
  ASSERT_EQ(got.size(), 3u);  // merge and dissolve of "Notify", then dissolve of "VEK.Ombrel"
  EXPECT_EQ(got[0].gs_notification_type, HA_GS_MERGE_NOTIFICATION);
  EXPECT_EQ(got[0].gs_handle, 2u);
  EXPECT_EQ(got[1].gs_summary_code, HA_GS_GROUP_DISSOLVED);
  EXPECT_EQ(got[1].gs_handle, 2u);
  // "VEK.Ombrel" has HA_GS_DISSOLVE_MERGE, so its dissolve comes without a merge notification
  // before it.
  EXPECT_EQ(got[2].gs_handle, 1u);
}

TEST_F(PartitionTest, ATieIsWonByTheSideWithTheLowestNode) {
  machine.nodeUp(4);
  // Two nodes against two. Side {2, 3} is listed first, yet {1, 4} holds node 1 and wins, which
  // shows that the order of the sides does not decide.
  ASSERT_TRUE(machine.partition({{2, 3}, {1, 4}}));
  EXPECT_FALSE(machine.partition({{1}, {2, 3, 4}})) << "already partitioned";
  EXPECT_EQ(machine.heal(), (std::vector<NodeNumber>{2, 3}));
  EXPECT_FALSE(machine.partitioned());
  // Healing a cluster that is not partitioned is harmless and names no losers.
  EXPECT_TRUE(machine.heal().empty());
}

TEST_F(PartitionTest, EveryReportAtAHealIsBuiltOnTheJoinedCluster) {
  // One more subscriber on each side: far on node 1, which will lose, and near on node 3, which
  // will win.
  ClientId far = client(1), near = client(3);
  ASSERT_EQ(subscribe(far, 5, HA_GS_HOST_MEMBERSHIP_GROUP, HA_GS_SUBSCRIBE_MEMBERSHIP), HA_GS_OK);
  ASSERT_EQ(subscribe(far, 6, "VEK.Ombrel", HA_GS_SUBSCRIBE_ALL), HA_GS_OK);
  ASSERT_EQ(subscribe(near, 5, HA_GS_HOST_MEMBERSHIP_GROUP, HA_GS_SUBSCRIBE_MEMBERSHIP), HA_GS_OK);
  ASSERT_TRUE(machine.partition({{1}, {2, 3}}));
  pump();
  for (ClientId id : {a, b, c}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The state is set after the split, on the other side only, so far can learn of it only through
  // the heal.
  ASSERT_EQ(changeState(b, "side-2", HA_GS_ONE_PHASE), HA_GS_OK);
  // Everything reported during the split is dropped; what the inboxes hold later comes from the
  // heal alone.
  for (ClientId id : {a, b, c, far, near, watcher}) take(id);

  EXPECT_EQ(machine.heal(), std::vector<NodeNumber>{1});
  pump();
  const ha_gs_membership_t all{1u << 16, 2u << 16, 3u << 16};
  // Picks one subscription's reports out of a client's inbox by handle and keeps their order,
  // which the checks on group[0] and group[1] rely on.
  auto reportsOn = [](const std::vector<ha_gs_notification_t> &got, uint32_t handle) {
    std::vector<ha_gs_notification_t> on;
    for (const ha_gs_notification_t &n : got)
      if (n.gs_handle == handle) on.push_back(n);
    return on;
  };
  std::vector<ha_gs_notification_t> got = take(far);
  std::vector<ha_gs_notification_t> hosts = reportsOn(got, 5), group = reportsOn(got, 6);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].gs_subscription_type, HA_GS_SUBSCRIPTION_MEMBERSHIP);
  EXPECT_EQ(hosts[0].gs_current_membership, all) << "not only the old side";
  ASSERT_EQ(group.size(), 2u);
  // The old group's end is reported first, with an empty membership, and then the surviving group
  // in full. In the reverse order a subscriber would take the survivors for dissolved.
  EXPECT_EQ(group[0].gs_subscription_type, HA_GS_SUBSCRIPTION_DISSOLVED);
  EXPECT_TRUE(group[0].gs_current_membership.empty());
  EXPECT_EQ(group[1].gs_subscription_type, HA_GS_SUBSCRIPTION_MEMBERSHIP | HA_GS_SUBSCRIPTION_STATE);
  EXPECT_EQ(group[1].gs_current_membership, (ha_gs_membership_t{pid(2), pid(3)})) << "the surviving group, in full";
  EXPECT_EQ(group[1].gs_current_state, bytes("side-2"));
  EXPECT_EQ(one(near).gs_current_membership, all);
  ha_gs_notification_t delta = one(watcher);
  EXPECT_EQ(delta.gs_subscription_type, HA_GS_SUBSCRIPTION_DELTA_JOIN);
  EXPECT_EQ(delta.gs_changing_members, ha_gs_membership_t{1u << 16});
  EXPECT_EQ(delta.gs_current_membership, all);
}

TEST_F(PartitionTest, APartitionMayNameNodesNotUpYetThatComeUpOnTheirSide) {
  // Node 5 is not up yet and may still be named; only a node that is up and left out makes
  // partition refuse.
  ASSERT_TRUE(machine.partition({{1, 5}, {2, 3}}));
  pump();
  take(watcher);
  machine.nodeUp(5);
  machine.nodeUp(4);  // named on no side: it comes up on the first
  pump();
  EXPECT_TRUE(take(watcher).empty()) << "both came up on the other side";
  EXPECT_EQ(machine.members(2, HA_GS_HOST_MEMBERSHIP_GROUP), (ha_gs_membership_t{2u << 16, 3u << 16}));
  // Hosts are listed in the order they came up, so 5 stands before 4.
  EXPECT_EQ(machine.members(5, HA_GS_HOST_MEMBERSHIP_GROUP), (ha_gs_membership_t{1u << 16, 5u << 16, 4u << 16}));
  // Nodes 1, 5 and 4 now outnumber 2 and 3, so the second side loses.
  EXPECT_EQ(machine.heal(), (std::vector<NodeNumber>{2, 3}));
}

// The side a caller names wins the heal; a number that names no side leaves no winner.
TEST(HealTest, TheNamedSideKeepsItsGroups) {
  struct Case {
    // An index into the sides given to partition: 0 is {1}, 1 is {2, 3}. With two sides, 2 names
    // none, so all three nodes lose. Case 0 lets the smaller side win, against what heal chooses
    // by itself.
    size_t winner;
    std::vector<NodeNumber> losers;
    std::set<ClientId> dissolved;  // client n runs on node n
  } cases[] = {
      {0, {2, 3}, {2, 3}},
      {1, {1}, {1}},
      {2, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case &k : cases) {
    GroupMachine machine;
    for (NodeNumber n = 1; n <= 3; ++n) {
      machine.nodeUp(n);
      // The client id equals the node number, so the set of dissolved clients can be compared with
      // node numbers directly.
      machine.connect(n, n);
      Request r;
      machine.request(n, r);  // initialise
      r.kind = RequestKind::Join;
      r.handle = 1;
      r.instance = n;
      r.attributes = groupAttributes("Quick");
      r.attributes.gs_num_phases = HA_GS_ONE_PHASE;
      ASSERT_EQ(machine.request(n, r).rc, HA_GS_OK);
    }
    ASSERT_TRUE(machine.partition({{1}, {2, 3}}));
    // Throws away the notifications of the joins and the split, so that only those of the heal are
    // counted below.
    machine.takeOutputs();
    EXPECT_EQ(machine.heal(k.winner), k.losers) << "winner " << k.winner;
    std::set<ClientId> dissolved;
    for (const Delivery &d : machine.takeOutputs().deliveries)
      if (d.notification.gs_summary_code == HA_GS_GROUP_DISSOLVED) dissolved.insert(d.client);
    EXPECT_EQ(dissolved, k.dissolved) << "winner " << k.winner;
  }
}

}  // namespace
}  // namespace dorv_gs::testing
