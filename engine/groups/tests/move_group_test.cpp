/*
 * Checks how a Move group picks the one member to bring up. Each test gives members a preference
 * and a status, runs evaluate(), and then reads the outcome from the votes placed on the members,
 * the adjusted preference kept on the observer link and the group's mode. An order of 8 asks a
 * member up and 4 asks it down. Policies and reports take effect on the votes at the next
 * evaluate(), so the tests evaluate before they read them.
 */
#include "engine/groups/tests/GroupFixture.h"

namespace {

class MoveGroupTest : public GroupFixture {
 protected:
  ZelMoveGroup *move(const char *id = "g") { return groupOf<ZelMoveGroup>("Move", id); }
  // The member has to join first, because the policy is addressed to it by id. The check is an
  // EXPECT since a fatal assertion cannot be used in a function that returns a value.
  ZelResource *preferred(ZelMoveGroup *g, const char *id, const char *pref, std::uint32_t status) {
    ZelResource *m = member(g, id, status);
    EXPECT_EQ(1, g->setGroupMemberPolicy(id, (std::string("PREF=") + pref).c_str()));
    return m;
  }
  // The variable's name ends in the group's id, so the flag is kept per group: for group "g" it is
  // "group/selected/g".
  std::uint32_t selected(ZelMoveGroup *g, ZelResource *m) {
    return m->getVariable((std::string("group/selected/") + g->getId().getText().c_str()).c_str());
  }
  // Gives 0 when the group has no vote on the member, which differs from both 8 and 4. The order
  // is the unmasked one, so bits above the plain 8 or 4 show up too.
  std::uint32_t voteOrder(ZelMoveGroup *g, ZelResource *m) {
    ZelAgent::Request::Vote *vote = groupVoteOn(g, m);
    return vote != nullptr ? vote->getUnmaskedOrderId() : 0;
  }
  // The member asked up, the other asked down, and whether the group is in recovery.
  void expectChoice(ZelMoveGroup *g, ZelResource *up, ZelResource *down, int recovery) {
    EXPECT_EQ(recovery, g->isInRecoveryMode());
    EXPECT_EQ(8U, voteOrder(g, up));
    EXPECT_EQ(4U, voteOrder(g, down));
  }
  // The cast is unchecked and relies on a Move group's observer links being of this type. A
  // missing link gives -1, a value none of the expected preferences has.
  std::int32_t adjPref(ZelMoveGroup *g, ZelResource *m) {
    auto *link = static_cast<ZelMoveGroupObserverLink *>(g->locateOrAddLink(observer, m, 1));
    return link != nullptr ? link->getAdjPref() : -1;
  }
};

TEST_F(MoveGroupTest, TheMostPreferredMemberIsAskedUpAndTheOthersDown) {
  ZelMoveGroup *g = move();
  ZelResource *high = preferred(g, "high", "1000", Bit::SoftDown);
  ZelResource *low = preferred(g, "low", "500", Bit::SoftDown);
  evaluate();
  EXPECT_EQ(8U, voteOrder(g, high));
  EXPECT_EQ(4U, voteOrder(g, low));
  EXPECT_EQ(1U, selected(g, high));
  EXPECT_EQ(0U, selected(g, low));
  EXPECT_EQ(Bit::SoftDown, observed(g));
  EXPECT_EQ(0U, startable(g));
  EXPECT_EQ(0U, value(g, "group/mode"));
  EXPECT_STREQ("Normal operation", g->getVarStr("group/mode"));
  // Selected last time: 1000 gains 25 more.
  g->queueForEvaluation();
  evaluate();
  EXPECT_EQ(1025, adjPref(g, high));
  EXPECT_EQ(500, adjPref(g, low));
}

TEST_F(MoveGroupTest, AdjustedPreferencesFollowPolicyAndState) {
  struct Case {
    const char *pref;
    const char *prefAdj;
    std::uint32_t status;
    std::int32_t expected;
  };
  // Available raises 1000 to 1225 and Starting raises it to 1220, while StandBy drops it to 1. A
  // sum of zero counts like no preference: 5 with -5 gives 3600 when the member is up, just as a
  // missing PREF does. The last two rows show that the sum of PREF and PREFADJ stops at the limits
  // of 32 bits instead of wrapping round.
  const Case cases[] = {
      {"3000", nullptr, Bit::HardDown, 3000},  {"1500", nullptr, Bit::HardDown, 1},
      {"2500", nullptr, Bit::HardDown, 2500},   // no viable members to use up
      {"1000", nullptr, Bit::Available, 1225},  {"1000", nullptr, Bit::Starting, 1220},
      {"1000", nullptr, Bit::StandBy, 1},       {"1000", "-999", Bit::SoftDown, 1},
      {nullptr, nullptr, Bit::Available, 3600}, {nullptr, nullptr, Bit::SoftDown, 0},
      {"5", "-5", Bit::Degraded, 3600},         {"-50", nullptr, Bit::SoftDown, 0},
      {"2147483647", "2147483647", Bit::Available, 2147483647},
      {"-2147483648", "-2147483648", Bit::SoftDown, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Each case gets its own group and member, such as "gm1" and "m1", so no case can affect the
    // choice made in another.
    const std::string id = "m" + std::to_string(++n);
    ZelMoveGroup *g = move(("g" + id).c_str());
    ZelResource *m = member(g, id.c_str(), c.status);
    // A null entry leaves the policy unset, which is not the same step as setting it to zero.
    if (c.pref != nullptr) g->setGroupMemberPolicy(id.c_str(), (std::string("PREF=") + c.pref).c_str());
    if (c.prefAdj != nullptr) g->setGroupMemberPolicy(id.c_str(), (std::string("PREFADJ=") + c.prefAdj).c_str());
    evaluate();
    EXPECT_EQ(c.expected, adjPref(g, m)) << id;
  }
}

TEST_F(MoveGroupTest, AFailedMemberOfHighPreferenceWaitsUntilTheViableMembersAreUsedUp) {
  ZelMoveGroup *g = move();
  ZelResource *failed = preferred(g, "failed", "2500", Bit::HardDown);
  ZelResource *viable = preferred(g, "viable", "800", Bit::SoftDown);
  // The viable member makes the difference: 2500 on a HardDown member stays 2500 without one, as
  // in the table above, and falls to 1 here.
  viable->setVarInt("correlation/isViable", 1);
  evaluate();
  EXPECT_EQ(1, adjPref(g, failed));
  EXPECT_EQ(4U, voteOrder(g, failed));
  EXPECT_EQ(8U, voteOrder(g, viable));
}

TEST_F(MoveGroupTest, APassiveAvailableMemberTakesTheOnlySelectionPlace) {
  ZelMoveGroup *g = move();
  ZelResource *passive = member(g, "passive", Bit::Available);
  ZelResource *other = preferred(g, "other", "1000", Bit::SoftDown);
  evaluate();
  EXPECT_EQ(3600, adjPref(g, passive));
  // No PREF was given, so the member is passive: its 3600 beats the other's 1000 and it is
  // selected, yet the group places no vote on it.
  EXPECT_EQ(nullptr, groupVoteOn(g, passive));
  EXPECT_EQ(1U, selected(g, passive));
  EXPECT_EQ(4U, voteOrder(g, other));
  EXPECT_EQ(Bit::Available, observed(g));
}

TEST_F(MoveGroupTest, EqualPreferencesKeepTheMemberMetFirst) {
  ZelMoveGroup *g = move();
  ZelResource *a = preferred(g, "a", "1000", Bit::SoftDown);
  ZelResource *b = preferred(g, "b", "1000", Bit::SoftDown);
  evaluate();
  ZelResource *first = nullptr;
  g->locateRoleLinks(observer)->iterateLinks(
      [](ZelAgent::Link *link, ZelAgent *, void *data) {
        *static_cast<ZelResource **>(data) = link->getResource();
        // The test counts on 0 ending the walk here; otherwise the second member would overwrite
        // the first.
        return 0;
      },
      &first);
  // Which member comes first is read from the links and not assumed from the order of joining.
  ZelResource *second = first == a ? b : a;
  EXPECT_EQ(8U, voteOrder(g, first));
  EXPECT_EQ(4U, voteOrder(g, second));
}

TEST_F(MoveGroupTest, ExcludingASystemAsksItsMembersDownAboveEveryOtherVote) {
  ZelMoveGroup *g = move();
  ZelResource *onA = preferred(g, "onA", "1000", Bit::SoftDown);
  ZelResource *onB = preferred(g, "onB", "500", Bit::SoftDown);
  g->setGroupMemberPolicy("onA", "SYSTEMS=sysA sysC");
  g->setGroupMemberPolicy("onB", "SYSTEMS=sysB");
  ask(g, 8, 0x1000);
  evaluate();
  // The request stands one step of 0x1000 above the 0x1000 asked of the group. The excluded
  // member's vote below builds on this value.
  ASSERT_EQ(0x2000U, g->getGroupRequest()->getPriority());
  EXPECT_EQ(8U, voteOrder(g, onA));
  // One matching system is enough to exclude onA, although it also lists sysC. Recovery mode is on
  // as soon as the policy is set, before the next evaluation.
  ASSERT_EQ(1, g->setGroupPolicy("EXCLUDE=sysA"));
  EXPECT_EQ(1, g->isInRecoveryMode());
  evaluate();
  EXPECT_EQ(0x375E004U, voteOrder(g, onA));
  // The priority is the unmasked order plus the request's own priority: 0x375E004 + 0x2000 =
  // 0x3760004.
  EXPECT_EQ(0x3760004U, groupVoteOn(g, onA)->getPriority());
  EXPECT_EQ(4U, winningOrder(onA));
  EXPECT_EQ(8U, voteOrder(g, onB));
  EXPECT_EQ(1U, value(g, "group/mode"));
  // Included again, the preferred member is selected again and the recovery ends.
  g->setGroupPolicy("INCLUDE=sysA");
  evaluate();
  expectChoice(g, onA, onB, 0);
}

TEST_F(MoveGroupTest, AvoidedSystemsLowerASoftDownMembersPreference) {
  ZelMoveGroup *g = move();
  ZelResource *m = preferred(g, "m", "1000", Bit::SoftDown);
  g->setGroupMemberPolicy("m", "SYSTEMS=sysB");
  g->setGroupPolicy("AVOID=sysB");
  evaluate();
  EXPECT_EQ(100, adjPref(g, m));
  // Excluding an avoided system moves it from one list to the other, so it is never on both.
  g->setGroupPolicy("EXCLUDE=sysB");
  EXPECT_TRUE(g->getAvoidList().isNull());
  EXPECT_STREQ("sysB", g->getExcludeList().getText().c_str());
  g->setGroupPolicy("INCLUDE=sysB");
  EXPECT_TRUE(g->getExcludeList().isNull());
}

TEST_F(MoveGroupTest, APreferredMemberThatFailsPutsTheGroupIntoRecoveryUntilItIsBack) {
  ZelMoveGroup *g = move();
  ZelResource *main = preferred(g, "main", "1000", Bit::Available);
  ZelResource *backup = preferred(g, "backup", "500", Bit::SoftDown);
  ask(g, 8, 0x1000);
  evaluate();
  ASSERT_EQ(8U, voteOrder(g, main));
  ASSERT_EQ(4U, voteOrder(g, backup));
  report(main, Bit::HardDown);
  evaluate();
  // The failed member is asked down and the backup up, although 1000 is still the higher
  // configured preference.
  expectChoice(g, backup, main, 1);
  EXPECT_STREQ("In recovery mode", g->getVarStr("group/mode"));
  report(backup, Bit::Available);
  evaluate();
  // The backup (500 is below 600) stays selected while the group recovers.
  EXPECT_EQ(1, g->isInRecoveryMode());
  EXPECT_EQ(8U, voteOrder(g, backup));
  // Both members are now SoftDown, so the configured 1000 against 500 decides again.
  report(main, Bit::SoftDown);
  report(backup, Bit::SoftDown);
  evaluate();
  // The preferred member leads the selection again: recovery is over.
  expectChoice(g, main, backup, 0);
}

TEST_F(MoveGroupTest, AMemberWithPreferenceOneIsNeverSelected) {
  ZelMoveGroup *g = move();
  ZelResource *m = preferred(g, "m", "1", Bit::SoftDown);
  evaluate();
  EXPECT_EQ(1, adjPref(g, m));
  EXPECT_EQ(4U, voteOrder(g, m));
  // Nothing can be selected, so the group reports itself as not startable.
  EXPECT_EQ(1U, startable(g));
}

TEST_F(MoveGroupTest, TheGroupAsksOnePriorityStepAboveTheVoteItPassesOn) {
  ZelMoveGroup *g = move();
  ZelResource *m = preferred(g, "m", "1000", Bit::SoftDown);
  m->setVarInt("correlation/isViable", 1);
  // This vote pulls against the group's: it asks the member down at 0x3000, while the group is
  // asked up at 0x2000.
  ask(m, 4, 0x3000);
  ask(g, 8, 0x2000);
  evaluate();
  EXPECT_EQ(0x3000U, g->getGroupRequest()->getPriority());
  // The member's own competing vote wins; the group reports one step below it.
  EXPECT_EQ(0x2000U, value(g, "group/priority/toStart"));
}

}  // namespace
