// The circular, stop-sequence and nesting checks over a built model: the kinds and
// conditions followed, equivalencies ending the walk, a group's members as sources, the
// relationship left out, a cycle already in the model, and the nesting depths around 50.
#include "daemon/model/RelationshipChecks.h"

#include <functional>
#include <string>
#include <vector>

#include "daemon/model/tests/ModelFixture.h"

namespace {

// Every test starts with one group and three unrelated members. The proposed relationship is
// passed to the checks as arguments and is never created, so only the links a test makes are in
// the model.
class RelationshipChecks : public ModelFixture {
 protected:
  // The condition is set in a second step, and only when there is one, since the relationship is
  // first made without it.
  ManagedRelationship *link(Resource *from, ResBase *to, uint32_t kind, uint32_t condition = NOCONDITION) {
    ManagedRelationship *made = relationship(from, {to}, kind);
    if (condition != NOCONDITION) made->modifyRelType(condition, false);
    return made;
  }
  // The group must be declared before the three resources, because members are initialised in the
  // order of declaration and each resource is created in g.
  RG *g = group("g");
  Resource *a = resource(g, appClass);
  Resource *b = resource(g, appClass);
  Resource *c = resource(g, appClass);
};

// The proposal is always from a to b. A circular path must lead from b back to a by links of the
// same kind and condition, while a stop-sequence conflict looks at the links between the two in
// other kinds.
TEST_F(RelationshipChecks, TheNewRelationshipIsJudgedByTheExistingOnes) {
  struct Case {
    const char *what;
    std::function<void()> existing;
    uint32_t kind, condition;
    bool answer;
  };
  // The lambdas reach a, b and c through the fixture, so they see the objects rebuilt after the
  // previous case and not the deleted ones.
  const std::vector<Case> cases = {
      {"B starts after A: A after B is circular", [&] { link(b, a, STARTAFTER); }, STARTAFTER, NOCONDITION, true},
      {"another condition is another path", [&] { link(b, a, STARTAFTER, IFONLINE); }, STARTAFTER, NOCONDITION, false},
      {"another kind is another path", [&] { link(b, a, DEPENDSONANY); }, STARTAFTER, NOCONDITION, false},
      {"a longer path",
       [&] {
         link(b, c, STARTAFTER);
         link(c, a, STARTAFTER);
       },
       STARTAFTER, NOCONDITION, true},
      {"collocation is never checked", [&] { link(b, a, COLLOCATE); }, COLLOCATE, NOCONDITION, false},
      {"A stops after B: A depends on B conflicts", [&] { link(a, b, STOPSAFTER); }, DEPENDSON, NOCONDITION, true},
      {"the stop sequence ignores the condition", [&] { link(a, b, STOPSAFTER, IFONLINE); }, DEPENDSON, NOCONDITION,
       true},
      {"A depends on B: A stops after B conflicts", [&] { link(a, b, DEPENDSON); }, STOPSAFTER, NOCONDITION, true},
      {"B stops after A: A stops after B conflicts", [&] { link(b, a, STOPSAFTER, IFONLINE); }, STOPSAFTER, NOCONDITION,
       true},
  };
  for (const Case &each : cases) {
    each.existing();
    EXPECT_EQ(chkCirRel(a, each.kind, each.condition, {b}), each.answer) << each.what;
    // Removing everything keeps one case's links out of the next. It also removes the fixture's
    // own group and resources, so these are made again.
    undefineAll();
    g = group("g");
    a = resource(g, appClass);
    b = resource(g, appClass);
    c = resource(g, appClass);
  }
}

TEST_F(RelationshipChecks, AnEquivalencyEndsTheWalk) {
  Equivalency *nodes = equivalency("nodes", {});
  EXPECT_FALSE(circularRel(a, STARTAFTER, NOCONDITION, nodes));
  link(b, a, STARTAFTER);
  ManagedRelationship *through = relationship(c, {nodes}, STARTAFTER);
  ASSERT_NE(through, nullptr);
  // From c the walk meets only the equivalency and stops. Adding b to the targets is enough for a
  // circle, since one target that leads back to a suffices.
  EXPECT_FALSE(chkCirRel(a, STARTAFTER, NOCONDITION, {c}));
  EXPECT_TRUE(chkCirRel(a, STARTAFTER, NOCONDITION, {b, c}));
}

TEST_F(RelationshipChecks, AGroupsMembersAreSourcesToo) {
  RG *other = group("other");
  Resource *target = resource(other, appClass);
  link(target, a, STARTAFTER);
  Resource *standing = g->getRGToRsrc(false);
  // The target starts after a, and a is a member of g. Starting g after the target therefore
  // closes a circle, though no link touches the standing resource itself.
  EXPECT_TRUE(chkCirRel(standing, STARTAFTER, NOCONDITION, {target}));
  EXPECT_FALSE(circularRel(standing, STARTAFTER, NOCONDITION, target)) << "only the member step finds it";
}

TEST_F(RelationshipChecks, TheRelationshipBeingChangedIsLeftOut) {
  ManagedRelationship *changed = link(b, a, STARTAFTER);
  EXPECT_TRUE(chkCirRel(a, STARTAFTER, NOCONDITION, {b}));
  // Changing a relationship must not make it conflict with its own old form, so the walk skips the
  // one passed last.
  EXPECT_FALSE(chkCirRel(a, STARTAFTER, NOCONDITION, {b}, changed));
  ManagedRelationship *stops = link(a, b, STOPSAFTER);
  EXPECT_TRUE(conflictInStopSeqRel(a, DEPENDSON, NOCONDITION, b));
  EXPECT_FALSE(conflictInStopSeqRel(a, DEPENDSON, NOCONDITION, b, stops));
}

TEST_F(RelationshipChecks, ACycleAlreadyInTheModelEndsTheWalk) {
  // A cycle the checks would have refused, reached through a nested group as well.
  link(a, b, STARTAFTER);
  link(b, c, STARTAFTER);
  link(c, a, STARTAFTER);
  RG *inner = group("inner");
  Resource *member = resource(inner, appClass);
  nest(inner, g);
  link(member, a, STARTAFTER);
  Resource *outsider = resource(group("outside"), appClass);
  // The outsider is not part of the cycle, so the walk never meets its starting point. It ends
  // only if resources already visited are not followed again.
  EXPECT_FALSE(chkCirRel(outsider, STARTAFTER, NOCONDITION, {a, member}));
  EXPECT_TRUE(chkCirRel(a, STARTAFTER, NOCONDITION, {member}));
}

TEST_F(RelationshipChecks, NestingCountsTheGroupsAboveAndBelow) {
  // A chain of 49 groups, and an inner group with one nested group.
  std::vector<RG *> chain{group("c1")};
  // Each new group is nested in the one before it. After the push the new group is last, so its
  // parent is at size minus 2.
  for (int i = 2; i <= 49; ++i) {
    chain.push_back(group(("c" + std::to_string(i)).c_str()));
    nest(chain.back(), chain[chain.size() - 2]);
  }
  RG *inner = group("inner");
  nest(group("innermost"), inner);
  EXPECT_EQ(levelUp(chain.back()), 49u);
  EXPECT_EQ(levelDown(inner), 2u);
  // Both counts include the group itself: 49 from c49 up to c1, plus 2 for inner and innermost,
  // give 51. Nesting under c48 instead gives 48 + 2 = 50.
  EXPECT_EQ(nestLevel(chain.back(), inner), 51u);
  EXPECT_EQ(nestLevel(chain[chain.size() - 2], inner), 50u);
  // No group counts as level 0, while a group without nested ones counts as 1.
  EXPECT_EQ(levelUp(nullptr), 0u);
  EXPECT_EQ(levelDown(g), 1u);
}

}  // namespace
