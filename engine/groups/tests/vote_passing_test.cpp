#include "engine/groups/tests/GroupFixture.h"

namespace {

class VotePassingTest : public GroupFixture {};

TEST_F(VotePassingTest, ABasicGroupPassesItsWinningDesiredStatusToEveryMember) {
  ZelResourceGroup *g = group("Basic", "g");
  ZelResource *a = member(g, "a", Bit::SoftDown);
  ZelResource *b = member(g, "b", Bit::SoftDown);
  evaluate();
  // Idle: the group request asks for availability with priority 0, and such a vote is not placed.
  ASSERT_NE(nullptr, g->getGroupRequest());
  EXPECT_EQ(8U, g->getRequestedOrderId());
  EXPECT_EQ(nullptr, groupVoteOn(g, a));
  // The policy program tells the group of its new desired status by an automation order.
  ask(g, 8, 0x100);
  evaluate();
  EXPECT_EQ(nullptr, groupVoteOn(g, a));
  automate(g, 1);
  evaluate();
  for (ZelResource *m : {a, b}) {
    ZelAgent::Request::Vote *vote = groupVoteOn(g, m);
    ASSERT_NE(nullptr, vote);
    EXPECT_EQ(8U, vote->getOrderId());
    EXPECT_EQ(0x108U, vote->getPriority());
    EXPECT_EQ(8U, winningOrder(m));
  }
  // The members are the request's entry points: the group is where it entered.
  EXPECT_TRUE(g->getGroupRequest()->isGroupRequestEntryPoint(a));
  EXPECT_EQ(0x40000008U, a->getVariable("request/desiredStatus"));
}

TEST_F(VotePassingTest, AnAutomationOrderBecomesTheGroupRequestAtTheNextEvaluation) {
  ZelResourceGroup *g = group("Basic", "g");
  ZelResource *a = member(g, "a", Bit::Available);
  ask(g, 8, 0x100);
  evaluate();
  ASSERT_EQ(8U, winningOrder(a));
  automate(g, 2);
  EXPECT_EQ(8U, g->getRequestedOrderId());
  evaluate();
  EXPECT_EQ(4U, g->getRequestedOrderId());
  EXPECT_EQ(4U, winningOrder(a));
  // An order of another id leaves the group request as it is.
  ZelAgent::Order *other = automater->createOrder(4, 0, "other", nullptr);
  g->sendOrder(other);
  evaluate();
  EXPECT_EQ(4U, g->getRequestedOrderId());
}

TEST_F(VotePassingTest, APassiveGroupTakesItsVotesOffItsMembers) {
  ZelResourceGroup *g = group("Basic", "g");
  ZelResource *a = member(g, "a", Bit::SoftDown);
  ask(g, 8, 0x100);
  evaluate();
  ASSERT_NE(nullptr, groupVoteOn(g, a));
  ASSERT_EQ(1, g->setGroupPolicy("PASSIVE=YES"));
  EXPECT_EQ(nullptr, groupVoteOn(g, a));
  evaluate();
  EXPECT_EQ(nullptr, groupVoteOn(g, a));
  EXPECT_EQ(0U, winningOrder(a));
  ASSERT_EQ(1, g->setGroupPolicy("PASSIVE=NO"));
  evaluate();
  EXPECT_NE(nullptr, groupVoteOn(g, a));
}

// Members joined by "bind/HasMember" get no vote from a Tolva group; the policy program
// reaches them through the propagation it declares.
TEST_F(VotePassingTest, ATolvaGroupVotesOnlyOnItsHasMemberMembers) {
  ZelResourceGroup *g = group("Tolva", "g");
  ZelResource *a = member(g, "a", Bit::SoftDown);
  ZelResource *bound = member(g, "bound", Bit::SoftDown, "bind/HasMember");
  ZelResource *alternative = member(g, "alt", Bit::SoftDown, "HasAlternative");
  evaluate();
  // Even the idle request's vote of priority 8 is placed.
  ASSERT_NE(nullptr, groupVoteOn(g, a));
  EXPECT_EQ(8U, groupVoteOn(g, a)->getPriority());
  EXPECT_EQ(nullptr, groupVoteOn(g, bound));
  EXPECT_EQ(nullptr, groupVoteOn(g, alternative));
  ask(g, 8, 0x100);
  automate(g, 1);
  evaluate();
  EXPECT_EQ(8U, winningOrder(a));
  EXPECT_EQ(nullptr, groupVoteOn(g, bound));
}

TEST_F(VotePassingTest, ABoundMemberThatLosesHasMemberStaysObservedUntilItIsUnbound) {
  ZelResourceGroup *g = group("Tolva", "g");
  ZelResource *a = member(g, "a", Bit::SoftDown);
  g->addRelationship("bind/HasMember", a->getId().getHandle(), a);
  evaluate();
  g->removeGroupMember(a, a->getId().getHandle());
  EXPECT_EQ(1, g->hasGroupMember(a));
  g->addGroupMember(a, a->getId().getHandle());
  g->removeRelationship("bind/HasMember", a->getId().getHandle(), 0);
  EXPECT_EQ(0, g->hasGroupMember(a));
}

TEST_F(VotePassingTest, AnEnclosingGroupsRequestCountsTheInnerMembersAsEntryPoints) {
  ZelResourceGroup *outer = group("Basic", "outer");
  ZelResourceGroup *inner = group("Basic", "inner");
  outer->addGroupMember(inner, inner->getId().getHandle());
  ZelResource *a = member(inner, "a", Bit::SoftDown);
  ask(outer, 8, 0x100);
  evaluate();
  automate(inner, 1);
  evaluate();
  ASSERT_NE(nullptr, inner->getGroupRequest());
  EXPECT_TRUE(inner->getGroupRequest()->isGroupRequestEntryPoint(a));
  EXPECT_EQ(std::string("GROUP inner: GROUP outer: operator"),
            inner->getGroupRequest()->getSource()->getId().getText().c_str());
}

}  // namespace
