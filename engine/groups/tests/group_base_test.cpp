/*
 * Exercises what the group types have in common: membership, the loss and return of roles and
 * members, the group request and the word lists. Tests of a group's status change the model, call
 * evaluate() and then compare the published variables, because a change shows there only after an
 * evaluation.
 */
#include "engine/groups/tests/GroupFixture.h"

namespace {

class GroupBaseTest : public GroupFixture {};

TEST_F(GroupBaseTest, AGroupIsNeverItsOwnMember) {
  ZelResourceGroup *g = group("Basic", "g");
  EXPECT_EQ(0, g->addGroupMember(g, g->getId().getHandle()));
  // Without a resource pointer only the id can tell that the member would be the group itself.
  EXPECT_EQ(0, g->addGroupMember(nullptr, g->getId().getHandle()));
  // A refused call must not leave an empty relationship behind either.
  EXPECT_EQ(nullptr, g->locateRelationship(ZelRelationship::FORWARD, "HasMember"));
  // A relationship made to itself some other way is taken back at once.
  g->addRelationship("HasMember", g->getId().getHandle(), g);
  EXPECT_EQ(0, g->hasMember(g->getId().getHandle()));
}

TEST_F(GroupBaseTest, AMemberNamedBeforeItExistsIsObservedOnceItIsMade) {
  ZelResourceGroup *g = group("Basic", "g");
  // With no resource to pass, the member is entered by its id alone.
  EXPECT_EQ(1, g->addGroupMember(nullptr, name("later")));
  EXPECT_EQ(1, g->hasMember(name("later")));
  evaluate();
  // The link is still broken, so there is no member state to derive anything from.
  EXPECT_EQ(Bit::Unknown, observed(g));
  ZelResource *later = resource("later");
  // Making the resource is enough to have it observed; the member is not added a second time.
  EXPECT_EQ(1, g->hasGroupMember(later));
  // Startability may follow the report, since both are read only in the evaluation below.
  report(later, Bit::Available);
  later->setVarInt("status/startable", 1);
  evaluate();
  EXPECT_EQ(Bit::Available, observed(g));
}

TEST_F(GroupBaseTest, RemovingAMemberTakesItsSelectionVotesAndObservationAway) {
  ZelResourceGroup *g = group("Move", "g");
  ZelResource *a = member(g, "a", Bit::SoftDown);
  // A second relationship, in both directions, shows that only the loss of "HasMember" ends the
  // membership.
  a->addRelationship("DependsOn", g->getId().getHandle(), g);
  g->addRelationship("DependsOn", a->getId().getHandle(), a);
  g->setGroupMemberPolicy("a", "PREF=1000");
  evaluate();
  ASSERT_EQ(1U, a->getVariable("group/selected/g"));
  ASSERT_NE(nullptr, groupVoteOn(g, a));
  // Another relationship leaves all of it in place.
  g->removeRelationship("DependsOn", a->getId().getHandle(), 0);
  EXPECT_EQ(1U, a->getVariable("group/selected/g"));
  EXPECT_EQ(1, g->hasGroupMember(a));
  EXPECT_EQ(1, g->removeGroupMember(a, a->getId().getHandle()));
  // Three traces on the member have to go together: the selection variable named after the group,
  // the group's vote and the observer link.
  EXPECT_EQ(0U, a->getVariable("group/selected/g"));
  EXPECT_EQ(nullptr, groupVoteOn(g, a));
  EXPECT_EQ(0, g->hasGroupMember(a));
  // The member policy went with it.
  EXPECT_EQ(0, g->removeGroupMemberPolicy(a->getId().getHandle()));
}

TEST_F(GroupBaseTest, WithoutTheObserverRoleEveryGroupIsBrokenUntilItReturns) {
  ZelResourceGroup *basic = group("Basic", "b");
  ZelResourceGroup *move = group("Move", "m");
  ZelResource *a = member(basic, "a", Bit::Available);
  move->addGroupMember(a, a->getId().getHandle());
  evaluate();
  EXPECT_EQ(Bit::Available, observed(basic));
  // Membership itself is not touched here. Only the role that carries the observer links goes.
  structure->destroyRole("GroupObserver");
  evaluate();
  for (ZelResourceGroup *g : {basic, move}) {
    EXPECT_TRUE(g->isBroken());
    // Unknown, 2 and 0xFFFFFFFF are the values startEvaluation() sets for a broken group.
    EXPECT_EQ(Bit::Unknown, observed(g));
    EXPECT_EQ(2U, startable(g));
    EXPECT_EQ(0xFFFFFFFFU, value(g, "group/priority/toStart"));
    EXPECT_EQ(0, g->hasGroupMember(a));
  }
  // The fixture's pointers belonged to the destroyed role, and report() would go on using the old
  // order, so both are renewed. The members return without being added again, because the
  // relationships were kept.
  observer = structure->createRole("GroupObserver", 1, 0);
  statusUpdate = observer->createOrder(1, 0, "status update", nullptr);
  evaluate();
  EXPECT_FALSE(basic->isBroken());
  EXPECT_EQ(1, basic->hasGroupMember(a));
  EXPECT_EQ(1, move->hasGroupMember(a));
  EXPECT_EQ(Bit::Available, observed(basic));
  EXPECT_EQ(0U, startable(basic));
}

TEST_F(GroupBaseTest, AutomationOrdersReachTheGroupThroughARecreatedAutomaterRole) {
  ZelResourceGroup *g = group("Basic", "g");
  ZelResource *a = member(g, "a", Bit::SoftDown);
  evaluate();
  structure->destroyRole("GroupAutomater");
  evaluate();
  EXPECT_EQ(2U, startable(g));
  automater = structure->createRole("GroupAutomater", 1, 0);
  // Only this order is renewed, as the test sends no other. An automate(g, 1) from here on would
  // need makeAvailable made again too.
  makeUnavailable = automater->createOrder(2, 0, "make unavailable", nullptr);
  evaluate();
  automate(g, 2);
  evaluate();
  // Automation order 2 is converted to request order 4, which becomes the group's requested order
  // and reaches the member as its winning vote.
  EXPECT_EQ(4U, winningOrder(a));
  EXPECT_EQ(4U, g->getRequestedOrderId());
}

TEST_F(GroupBaseTest, ARenamedGroupStillLetsGoOfItsRoles) {
  ZelResourceGroup *g = group("Basic", "g");
  // The rename comes first, so the roles must find the group even though its id has changed since
  // it was linked to them.
  ASSERT_EQ(1, structure->renameResource(g, "renamed"));
  structure->destroyRole("GroupObserver");
  structure->destroyRole("GroupAutomater");
  evaluate();
  EXPECT_TRUE(g->isBroken());
  EXPECT_EQ(2U, startable(g));
}

TEST_F(GroupBaseTest, AMemberThatGoesAwayNoLongerCounts) {
  ZelResourceGroup *g = group("Basic", "g");
  member(g, "a", Bit::Available);
  ZelResource *b = member(g, "b", Bit::SoftDown);
  evaluate();
  // One member Available and one SoftDown give Starting. Without b only the Available member is
  // left, and the group follows it.
  EXPECT_EQ(Bit::Starting, observed(g));
  structure->destroyResource(b);
  evaluate();
  EXPECT_EQ(Bit::Available, observed(g));
  // The member's id stays in the relationship and is linked again when it returns.
  EXPECT_EQ(1, g->hasMember(name("b")));
  ZelResource *back = resource("b");
  back->setVarInt("status/startable", 1);
  report(back, Bit::SoftDown);
  evaluate();
  EXPECT_EQ(Bit::Starting, observed(g));
}

TEST_F(GroupBaseTest, TheStatisticsCountLiveGroupRequests) {
  // The counter is static and may include requests made elsewhere, so the test compares with its
  // value at the start.
  const std::uint32_t before = ZelStructure::getNumOfGroupRequests();
  ZelResourceGroup *g = group("Basic", "g");
  member(g, "a", Bit::SoftDown);
  evaluate();
  // Nobody asked for anything: the evaluation made the one request by itself. It has to go when
  // the group is destroyed.
  EXPECT_EQ(before + 1, ZelStructure::getNumOfGroupRequests());
  EXPECT_EQ(before + 1, ZelResourceGroup::GroupRequest::getNumOfRequests());
  structure->destroyResource(g);
  EXPECT_EQ(before, ZelStructure::getNumOfGroupRequests());
}

TEST_F(GroupBaseTest, AGroupRequestAddsTheTypesAdjustmentUnlessThePriorityHasBits12To15Set) {
  struct Case {
    const char *type;
    std::uint32_t priority;
    std::uint32_t expected;
  };
  // Move and Server add 0x1000, so 0x2000 becomes 0x3000, while Basic and Tolva add nothing. With
  // all four bits set, as in 0xF000 and 0x1F000, the priority stays as it is.
  const Case cases[] = {{"Basic", 0x2000, 0x2000}, {"Tolva", 0x2000, 0x2000}, {"Move", 0x2000, 0x3000},
                        {"Server", 0x2000, 0x3000}, {"Move", 0xF000, 0xF000}, {"Move", 0x1F000, 0x1F000}};
  int n = 0;
  for (const Case &c : cases) {
    const std::string id = "g" + std::to_string(++n);
    ZelResourceGroup *g = group(c.type, id.c_str());
    ask(g, 8, c.priority);
    evaluate();
    // The second evaluation shows that the adjustment is not added twice: a Move group stays at
    // 0x3000 and does not go on to 0x4000.
    g->queueForEvaluation();
    evaluate();
    ASSERT_NE(nullptr, g->getGroupRequest()) << c.type;
    EXPECT_EQ(c.expected, g->getGroupRequest()->getPriority()) << c.type << " " << c.priority;
    EXPECT_EQ(std::string("GROUP ") + id + ": operator", g->getGroupRequest()->getSource()->getId().getText().c_str());
  }
}

TEST_F(GroupBaseTest, WordListsHoldWholeWordsOnce) {
  ZelImmStr list;
  EXPECT_EQ(2U, ZelResourceGroup::addWords(list, "sysA sysB"));
  // The result counts the words that changed the list: sysB is there already, so only sysC is
  // added.
  EXPECT_EQ(1U, ZelResourceGroup::addWords(list, "sysB sysC"));
  EXPECT_STREQ("sysA sysB sysC", list.getText().c_str());
  // One matching word is enough. A part of a word, such as "sys", does not match.
  EXPECT_EQ(1, ZelResourceGroup::hasWords(list.getText(), "sysX sysC"));
  EXPECT_EQ(0, ZelResourceGroup::hasWords(list.getText(), "sys"));
  EXPECT_EQ(0, ZelResourceGroup::hasWords("", "sysA"));
  EXPECT_EQ(2U, ZelResourceGroup::removeWords(list, "sysA sysC sysQ"));
  EXPECT_STREQ("sysB", list.getText().c_str());
  EXPECT_EQ(1U, ZelResourceGroup::removeWords(list, "sysB"));
  // Taking the last word away leaves a null string, from which removing again gives 0.
  EXPECT_TRUE(list.isNull());
  EXPECT_EQ(0U, ZelResourceGroup::removeWords(list, "sysB"));
}

}  // namespace
