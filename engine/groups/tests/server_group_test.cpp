/*
 * Checks how a Server group turns its target policies into numbers of members. One target, AVTGT,
 * decides how many members are asked up, and the other, SATTGT, how many must be up for the group
 * to count as Available. The first test calls the arithmetic directly, and the others follow it
 * through evaluate() to votes and observed status.
 */
#include <limits>

#include "engine/groups/tests/GroupFixture.h"

namespace {

class ServerGroupTest : public GroupFixture {};

TEST_F(ServerGroupTest, TargetsComeFromTheNumberOfMembersThePoliciesAndTheirAdjustments) {
  constexpr std::int32_t none = ZelServerGroup::cv_nNoTarget;
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t target;
    std::int32_t adjustment;
    std::uint32_t limit;
    std::uint32_t expected;
  };
  // Target 0 means the whole limit, and a negative target counts back from it but stops at 1: -2
  // of 3 gives 1, and so does -2 of 1. The adjustment comes afterwards and may reach 0: 1 - 5
  // gives 0. The result stays between 0 and the limit, even where plain 32-bit addition would
  // overflow.
  const Case cases[] = {
      {0, 0, 5, 5},      {-2, 0, 3, 1},      {-2, 0, 1, 1},    {-2, -5, 3, 0},   {10, 0, 3, 3},
      {2, 0, 1, 1},      {none, 0, 4, 0},    {none, 2, 4, 2},  {-1, 0, 4, 3},    {max, max, 5, 5},
      {min, min, 5, 0},  {min, 0, 5, 1},     {1, max, 7, 7},   {max, min, 7, 0}, {0, 0, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, ZelServerGroup::adjustTarget(c.target, c.adjustment, c.limit))
        << c.target << " " << c.adjustment << " " << c.limit;
}

TEST_F(ServerGroupTest, WithoutTargetPoliciesEveryMemberIsWantedAndNeeded) {
  auto *g = groupOf<ZelServerGroup>("Server", "g");
  std::vector<ZelResource *> members;
  for (const char *id : {"a", "b", "c", "d", "e"}) {
    members.push_back(member(g, id, Bit::Available));
    g->setGroupMemberPolicy(id, "PREF=1000");
  }
  report(members.back(), Bit::SoftDown);
  evaluate();
  EXPECT_EQ(5U, g->getAdjAvailTarget());
  EXPECT_EQ(5U, g->getAdjSatisTarget());
  // Four of five members are up while all five are needed, so the group is only Degraded.
  EXPECT_EQ(Bit::Degraded, observed(g));
  for (ZelResource *m : members) EXPECT_EQ(8U, winningOrder(m));
  report(members.back(), Bit::Available);
  evaluate();
  EXPECT_EQ(Bit::Available, observed(g));
}

TEST_F(ServerGroupTest, TheTargetsChooseHowManyAreAskedUpAndHowManySatisfy) {
  auto *g = groupOf<ZelServerGroup>("Server", "g");
  ZelResource *a = member(g, "a", Bit::Available);
  ZelResource *b = member(g, "b", Bit::SoftDown);
  ZelResource *c = member(g, "c", Bit::SoftDown);
  g->setGroupMemberPolicy("a", "PREF=1500");
  g->setGroupMemberPolicy("b", "PREF=1000");
  g->setGroupMemberPolicy("c", "PREF=800");
  // -1 of three members leaves two to ask up, and the preferences 1500 and 1000 win over 800.
  ASSERT_EQ(1, g->setGroupPolicy("AVTGT=-1"));
  ASSERT_EQ(1, g->setGroupPolicy("SATTGT=1"));
  evaluate();
  EXPECT_EQ(2U, g->getAdjAvailTarget());
  EXPECT_EQ(1U, g->getAdjSatisTarget());
  EXPECT_EQ(8U, winningOrder(a));
  EXPECT_EQ(8U, winningOrder(b));
  EXPECT_EQ(4U, winningOrder(c));
  EXPECT_EQ(Bit::Available, observed(g));
  // No member is needed: the group is Available whatever, or SoftDown when it is wanted down.
  ASSERT_EQ(1, g->setGroupPolicy("SATTGT=-2147483647"));
  report(a, Bit::SoftDown);
  evaluate();
  // An ordinary negative target would stop at 1, as -2 does in the table, so 0 shows that this
  // value asks for no member.
  EXPECT_EQ(0U, g->getAdjSatisTarget());
  EXPECT_EQ(Bit::Available, observed(g));
  g->setVarInt("status/desired", 2);
  // No member reports here, so the group is queued by hand to take in the changed variable.
  g->queueForEvaluation();
  evaluate();
  EXPECT_EQ(Bit::SoftDown, observed(g));
}

}  // namespace
