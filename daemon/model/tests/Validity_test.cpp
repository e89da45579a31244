// The validity counts of configurations built through the create operations: groups and
// their trees, nested groups, resources, relationships and equivalencies; support, the
// default start-after relationships, nested groups' standing resources and the moves of
// counts between trees.
#include <gtest/gtest.h>

#include <functional>

#include "daemon/model/tests/ModelFixture.h"

namespace {

// A snapshot of an object's validity. In the table below, valid is true exactly in the rows whose
// invalid count is 0, so a row that breaks this pairing would point to a wrong expectation.
struct Counts {
  int invalid;
  unsigned members;
  bool valid;
};

Counts countsOf(ResBase *object) { return {object->getInvalidCt(), object->getMemberCnt(), object->isValid()}; }

// The checks are EXPECT, not ASSERT, so a wrong invalid count still lets the member count and the
// flag be reported, and the table goes on to its next row. The text in what is the way to tell
// which row or step failed.
void expectCounts(ResBase *object, Counts expected, const char *what) {
  const Counts actual = countsOf(object);
  EXPECT_EQ(actual.invalid, expected.invalid) << what;
  EXPECT_EQ(actual.members, expected.members) << what;
  EXPECT_EQ(actual.valid, expected.valid) << what;
}

// Each row builds in a world of its own and names the object whose counts it checks.
struct Row {
  const char *what;
  // Answers an object that lives in the given world, so the pointer may be used only while that
  // world exists.
  std::function<ResBase *(ModelWorld &)> build;
  Counts expected;
};

TEST(Validity, CountsOfConfigurationsAsBuilt) {
  const Row rows[] = {
      {"a new group with no allowed node and no member", [](ModelWorld &w) { return w.group("g"); }, {2, 0, false}},
      {"its tree", [](ModelWorld &w) { return w.group("g")->getRoot(); }, {2, 0, false}},
      {"a group allowed on nodes, without member",
       [](ModelWorld &w) {
         // Node 1 exists before the group is made, which is the one difference from the first row:
         // the count falls from 2 to 1, and the 1 that stays is for the missing member.
         w.up(1);
         return w.group("g");
       },
       {1, 0, false}},
      {"a group with a fixed member",
       [](ModelWorld &w) {
         RG *g = w.group("g", w.up(1));
         w.resource(g, w.dbClass);
         return g;
       },
       {0, 1, true}},
      {"its tree",
       [](ModelWorld &w) {
         RG *g = w.group("g", w.up(1));
         w.resource(g, w.dbClass);
         return g->getRoot();
       },
       {0, 1, true}},
      {"a group read in error",
       [](ModelWorld &w) {
         // The same build as the row before except for the last argument, which marks the group as
         // read in error. That alone raises the tree's count from 0 to 1, while the member is
         // still counted.
         RG *g = w.group("g", w.up(1), 0, nullptr, true);
         w.resource(g, w.dbClass);
         return g->getRoot();
       },
       {1, 1, false}},
      {"a parent with a member and an empty nested group",
       [](ModelWorld &w) {
         // The nested group is empty and so invalid by itself, as the next row shows with {1, 0}.
         // Neither number reaches the parent's tree, which keeps 0 invalid and its own 1 member.
         Node *node = w.up(1);
         RG *parent = w.group("p", node);
         w.resource(parent, w.dbClass);
         w.nest(w.group("n", node), parent);
         return parent->getRoot();
       },
       {0, 1, true}},
      {"the empty nested group itself",
       [](ModelWorld &w) {
         Node *node = w.up(1);
         RG *parent = w.group("p", node);
         RG *nested = w.group("n", node);
         w.nest(nested, parent);
         return nested;
       },
       {1, 0, false}},
      {"a parent whose only member is an empty nested group",
       [](ModelWorld &w) {
         // Without a member of its own the parent gains nothing from the empty nested group: the
         // tree has 0 members and counts 1 for that, not 2 for two empty groups.
         Node *node = w.up(1);
         RG *parent = w.group("p", node);
         w.nest(w.group("n", node), parent);
         return parent->getRoot();
       },
       {1, 0, false}},
      {"a parent whose nested group has a member",
       [](ModelWorld &w) {
         // The parent has no plain resource here. The one member counted in its tree is the nested
         // group's, and it is enough to make the tree valid. The member is added before the
         // nesting, so the nesting itself must carry the count over.
         Node *node = w.up(1);
         RG *parent = w.group("p", node);
         RG *nested = w.group("n", node);
         w.resource(nested, w.dbClass);
         w.nest(nested, parent);
         return parent->getRoot();
       },
       {0, 1, true}},
      {"a nested group without allowed node invalidates the tree",
       [](ModelWorld &w) {
         RG *parent = w.group("p", w.up(1));
         RG *nested = w.group("n", nullptr);
         w.resource(nested, w.dbClass);
         w.nest(nested, parent);
         // The allowed node is taken away after the nesting, so the change has to travel up from
         // the nested group. The tree then counts 1 invalid although its member count stays at 1,
         // unlike an empty nested group, which leaves a populated parent valid.
         nested->setAllowedNode(nullptr, false);
         return parent->getRoot();
       },
       {1, 1, false}},
      {"a resource of a class with DependsOn", [](ModelWorld &w) { return w.resource(w.group("g"), w.needsClass); },
       {1, 0, false}},
      {"the same read in error",
       [](ModelWorld &w) { return w.resource(w.group("g"), w.needsClass, nullptr, true); },
       {2, 0, false}},
      {"a relationship with two fixed targets",
       [](ModelWorld &w) {
         RG *g = w.group("g");
         // A relationship's member count is its number of counted targets: two fixed resources
         // give 2. The source is not among them.
         return w.relationship(w.resource(g, w.appClass), {w.resource(g, w.dbClass), w.resource(g, w.dbClass)},
                               COLLOCATE);
       },
       {0, 2, true}},
      {"a relationship whose only target waits for constituents",
       [](ModelWorld &w) {
         RG *g = w.group("g");
         Resource *floating = w.resource(g, w.floatClass);
         // Being floating, the target counts for nothing until it has a constituent, so the
         // relationship stands at {1, 0} as if it had no target at all.
         floating->setType(WQT_TYPE_FLOATING);
         return w.relationship(w.resource(g, w.appClass), {floating}, COLLOCATE);
       },
       {1, 0, false}},
      {"... until its target's first constituent",
       [](ModelWorld &w) {
         RG *g = w.group("g");
         Resource *floating = w.resource(g, w.floatClass);
         floating->setType(WQT_TYPE_FLOATING);
         ManagedRelationship *r = w.relationship(w.resource(g, w.appClass), {floating}, COLLOCATE);
         // The constituent is added after the relationship is made, so this row passes only if the
         // floating target reports its change to a relationship that already holds it: {1, 0}
         // becomes {0, 1}.
         w.constituent(floating, w.up(1));
         return r;
       },
       {0, 1, true}},
      {"a relationship without targets", [](ModelWorld &w) { return w.relationship(w.resource(w.group("g"), w.appClass), {}); },
       {1, 0, false}},
      {"a relationship read in error",
       [](ModelWorld &w) {
         RG *g = w.group("g");
         return w.relationship(w.resource(g, w.appClass), {w.resource(g, w.dbClass)}, COLLOCATE, nullptr, true);
       },
       {1, 1, false}},
      {"a floating resource waiting for its first constituent",
       [](ModelWorld &w) {
         Resource *floating = w.resource(w.group("g"), w.floatClass);
         floating->setType(WQT_TYPE_FLOATING);
         // Setting the same type again must change nothing. If each call added its own 1 for the
         // missing constituent, the count here would be 2 instead of 1.
         floating->setType(WQT_TYPE_FLOATING);
         return floating;
       },
       {1, 0, false}},
      {"... and with it",
       [](ModelWorld &w) {
         Resource *floating = w.resource(w.group("g"), w.floatClass);
         floating->setType(WQT_TYPE_FLOATING);
         w.constituent(floating, w.up(1));
         return floating;
       },
       {0, 1, true}},
      {"... and once its last constituent went",
       [](ModelWorld &w) {
         Resource *floating = w.resource(w.group("g"), w.floatClass);
         floating->setType(WQT_TYPE_FLOATING);
         // Switching the constituent to no resource detaches it, which undoes the row before:
         // members go from 1 back to 0 and the invalid count from 0 back to 1.
         w.constituent(floating, w.up(1))->ResSwitch(nullptr);
         return floating;
       },
       {1, 0, false}},
      {"an equivalency of minimum 2 with one member",
       [](ModelWorld &w) { return w.equivalency("e", {w.up(1)}, "VEK.PeerNode", 2); }, {1, 1, false}},
      {"... with two", [](ModelWorld &w) { return w.equivalency("e", {w.up(1), w.up(2)}, "VEK.PeerNode", 2); },
       {0, 2, true}},
      {"an equivalency with an empty member list", [](ModelWorld &w) { return w.equivalency("e", {}); },
       {1, 0, false}},
      {"an equivalency read in error", [](ModelWorld &w) { return w.equivalency("e", {w.up(1)}, "VEK.PeerNode", 1, true); },
       {1, 1, false}},
  };
  for (const Row &row : rows) {
    // A fresh world for each row keeps node numbers, group names and counts of one row out of the
    // next. It lives to the end of the loop body, so the object built in it is still there when
    // its counts are read.
    ModelWorld world;
    expectCounts(row.build(world), row.expected, row.what);
  }
}

// Adds nothing to the fixture; it gives the tests below their own suite name.
class Counting : public ModelFixture {};

TEST_F(Counting, TheMembersOfAnEquivalencyCountForItsGroupsAndRelationships) {
  // One empty equivalency serves both as the group's allowed nodes and as the relationship's
  // target, so a single member change has to update two dependents.
  Equivalency *nodes = equivalency("nodes", {});
  RG *g = group("g", nodes);
  resource(g, dbClass);
  ManagedRelationship *r = relationship(resource(g, appClass), {nodes}, COLLOCATE);
  expectCounts(g, {1, 2, false}, "no allowed node yet");
  expectCounts(r, {1, 0, false}, "no counted target yet");
  Node *node = newNode(1);
  // The node clears the missing allowed node of the group (1 to 0) and becomes the relationship's
  // first counted target (0 to 1). The group's own member count stays 2, its two resources, since
  // nodes of the equivalency are not members of the group.
  nodes->updMbr(CHG_ADD, node, false, true);
  expectCounts(g, {0, 2, true}, "the first member");
  expectCounts(r, {0, 1, true}, "the first member");
  nodes->updMbr(CHG_DELETE, node, false, true);
  expectCounts(g, {1, 2, false}, "the last member went");
  expectCounts(r, {1, 0, false}, "the last member went");
  // The list must hold 155 once. An addition that failed to clear it, or a removal that set it
  // twice, would show here even if the counts above were right.
  EXPECT_EQ(g->getConfigValidityIds(), (std::vector<uint32_t>{155})) << "cleared by the first member, set again";
}

TEST_F(Counting, ARelationshipsCountNeverReachesItsSourceGroup) {
  RG *g = group("g", up(1));
  Resource *first = resource(g, dbClass), *second = resource(g, dbClass);
  Resource *source = resource(g, appClass);
  ManagedRelationship *r = relationship(source, {first, second}, COLLOCATE);
  // Taken after the relationship exists, so that the later comparisons show only what its loss and
  // return of targets does to the group's tree.
  const int before = rootCount(g);
  r->updTgt(first, false, true);
  expectCounts(r, {0, 1, true}, "one target left");
  r->updTgt(second, false, true);
  expectCounts(r, {1, 0, false}, "none left");
  EXPECT_EQ(rootCount(g), before) << "the source group's count is unchanged";
  ResList back;
  back.push_back(first);
  // The list brings back one of the two earlier targets, and one is enough: the count goes from
  // {1, 0} to {0, 1}.
  r->updTgts(&back);
  expectCounts(r, {0, 1, true}, "valid again");
  EXPECT_EQ(rootCount(g), before);
}

TEST_F(Counting, SupportIsGivenAndWithdrawnAsTargetsComeAndGo) {
  RG *g = group("g", up(1));
  Resource *needs = resource(g, needsClass);
  Resource *db = resource(g, dbClass);
  expectCounts(needs, {1, 0, false}, "a class with DependsOn");
  ManagedRelationship *r = relationship(needs, {db});
  EXPECT_TRUE(needs->isValid()) << "a DEPENDSON target of the supporting class";
  // Removing the supporting target has to reach the source resource, not just the relationship, so
  // the 1 for the lacking support comes back.
  r->updTgt(db, false, true);
  EXPECT_FALSE(needs->isValid()) << "withdrawn with the target";

  // A floating target of the class supports while it has constituents.
  Resource *floatingDb = resource(g, dbClass);
  floatingDb->setType(WQT_TYPE_FLOATING);
  ResList targets;
  targets.push_back(floatingDb);
  // Now the relationship has a target of the right class, yet the source stays invalid: support
  // depends on the target being counted, and a floating one without constituents is not.
  r->updTgts(&targets);
  EXPECT_FALSE(needs->isValid()) << "no constituent yet";
  Resource *part = constituent(floatingDb, up(2));
  EXPECT_TRUE(needs->isValid()) << "its first constituent";
  part->ResSwitch(nullptr);
  EXPECT_FALSE(needs->isValid()) << "its last constituent went";
  // Support was already withdrawn when the last constituent went. Undefining the relationship must
  // not withdraw it again, so the count is still 1 and not 2.
  r->objUnDef(false);
  EXPECT_EQ(needs->getInvalidCt(), 1);
}

TEST_F(Counting, ClassStartSequencesGiveTheDefaultDependsOnRelationships) {
  RG *g = group("g");
  Resource *firstApp = resource(g, appClass), *secondApp = resource(g, appClass);
  EXPECT_EQ(firstApp->getRelationships(), nullptr) << "no DB in the group yet";
  // Both App resources are older than the DB, so creating the DB must make the relationships for
  // resources that already exist. The third App below covers the opposite order.
  Resource *db = resource(g, dbClass);
  for (Resource *app : {firstApp, secondApp}) {
    // The caller owns the returned list, hence the unique_ptr. A resource without relationships
    // answers null rather than an empty list, so the pointer is checked before its size.
    std::unique_ptr<ResList> made(app->getRelationships());
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->size(), 1u) << "one relationship each";
    auto *r = static_cast<ManagedRelationship *>(made->front());
    EXPECT_TRUE(r->isTOLVAObj()) << "the daemon's own";
    EXPECT_EQ(r->getRelType().Rel, static_cast<uint32_t>(DEPENDSON));
    EXPECT_EQ(names(r->ResBase::getPtr(MBRS, false, false)), (std::vector<std::string>{db->rsrcName}));
  }
  // A new App finds the DB of its group and depends on it itself.
  Resource *third = resource(g, appClass);
  std::unique_ptr<ResList> made(third->getRelationships());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->size(), 1u);
  EXPECT_EQ(resource(nullptr, appClass)->getRelationships(), nullptr) << "a resource without group gets none";
}

TEST_F(Counting, ANestedGroupReusesItsStandingResource) {
  Node *node = up(1);
  RG *parent = group("parent", node);
  RG *nested = group("nested", node);
  // The group has a resource standing for it before it is nested anywhere. Nesting must take over
  // this very object, which the pointer comparison below checks.
  Resource *standing = nested->getRGToRsrc(false);
  ASSERT_NE(standing, nullptr);
  EXPECT_TRUE(standing->isTOLVAObj());
  // Nesting puts the standing resource among the managed ones, so the count must rise by exactly
  // 1: a rise of 0 would mean it was not entered, 2 that another was made.
  const int managedBefore = central.getCount(LISTMGDRSRC);
  Resource *member = nest(nested, parent);
  EXPECT_EQ(member, standing) << "no second resource";
  EXPECT_STREQ(member->getName(true), "nested");
  EXPECT_TRUE(member->isMgdRes(true));
  EXPECT_EQ(central.getCount(LISTMGDRSRC), managedBefore + 1);
  EXPECT_EQ(nested->getRoot(), parent->getRoot()) << "in its parent's tree";
  EXPECT_EQ(nested->getRGTopGroup(), "parent");

  RG *late = group("late", node);
  nest(late, parent, true);
  EXPECT_NE(late->getRoot(), parent->getRoot()) << "read in error: linked, its tree not switched";
  EXPECT_EQ(late->getRG(), parent);
}

TEST_F(Counting, SwitchingTreesAndGroupsMovesTheCounts) {
  Node *node = up(1);
  RG *top = group("top", node), *other = group("other", node);
  resource(top, dbClass);
  resource(other, dbClass);
  RG *nested = group("nested", node);
  resource(nested, needsClass);  // invalid: it lacks its support
  // The standing resource is kept because it is the handle for the whole nested group: switching
  // it moves the group, undefining it releases the group.
  Resource *standing = nest(nested, top);
  EXPECT_EQ(rootCount(top), 1) << "the nested group's invalid member reaches the top";
  EXPECT_EQ(rootCount(other), 0);

  // Across trees the whole nested group moves.
  standing->switchRG(other);
  EXPECT_EQ(rootCount(top), 0);
  EXPECT_EQ(rootCount(other), 1);
  EXPECT_EQ(nested->getRoot(), other->getRoot());

  // Within one tree the 1 moves from one group to the other.
  RG *sibling = group("sibling", node);
  resource(sibling, dbClass);
  nest(sibling, other);
  Resource *invalid = resource(nested, needsClass);
  EXPECT_EQ(nested->getInvalidCt(), 2);
  // Before the move nested holds 2 and sibling 0; after it each holds 1. The sum of 2 at their
  // shared root must not change, so the move may not add or drop a count there.
  invalid->switchRG(sibling);
  EXPECT_EQ(nested->getInvalidCt(), 1);
  EXPECT_EQ(sibling->getInvalidCt(), 1);
  EXPECT_EQ(rootCount(other), 2) << "the root's count stays";

  // Undefining the resource that nested a group makes the group top-level.
  const int roots = central.getCount(LISTROOT);
  // The root's 2 is split here: nested takes its 1 to a new tree and sibling's 1 stays with other.
  // The resource object outlives the call and is examined right after it.
  standing->objUnDef(false, DEL_NONE);
  EXPECT_EQ(central.getCount(LISTROOT), roots + 1) << "a new tree";
  EXPECT_TRUE(standing->isTOLVAObj()) << "the resource is the daemon's own again";
  EXPECT_EQ(nested->getRoot()->getBase(), nested);
  EXPECT_EQ(rootCount(nested), 1) << "the nested group's count moved to its new tree";
  EXPECT_EQ(rootCount(other), 1);
}

TEST_F(Counting, TheReasonsOfAllowedNodesReachTheControlPointInOrder) {
  RecordingRcp parentPoint, innerPoint;
  Node *a = up(1), *b = up(2), *c = up(3);
  Equivalency *outer = equivalency("bc", {b, c});
  RG *parent = group("parent", outer, 1, &parentPoint);
  resource(parent, dbClass);
  // {A, B} shares B with the parent's {B, C}, so nesting gives no reason yet. The two changes
  // below then bring up the reasons one after the other.
  RG *inner = group("inner", equivalency("ab", {a, b}), 0, &innerPoint);
  resource(inner, dbClass);
  nest(inner, parent);
  EXPECT_EQ(innerPoint.servedGroup, inner);
  inner->setAllowedNode(a, false);  // {A} against {B, C}
  // The earlier reason stays when the list becomes empty, so the last text carries both sentences,
  // in the order in which they arose.
  inner->setAllowedNode(nullptr, false);
  EXPECT_EQ(innerPoint.texts(RG_DYN_CONFIGVALIDITY),
            (std::vector<std::string>{"", "", "", " No common nodes in collocated nested resource groups.",
                                      " No common nodes in collocated nested resource groups. Allowed node list is empty."}))
      << "155 and 156 cleared at creation and for {A}, then 156, then 155 after it";
  // Only the latest text is checked. Its sentence comes twice, at a point where the inner group
  // holds two reasons.
  EXPECT_EQ(parentPoint.texts(RG_DYN_CONFIGVALIDITY).back(),
            " An enclosed resource group is invalid. An enclosed resource group is invalid.");
  // The control points are locals of this test and end with its body, while the groups belong to
  // the fixture and would outlive them, still pointing at them.
  undefineAll();  // before the control points go
  EXPECT_EQ(innerPoint.servedGroup, nullptr) << "told that its group is gone";
}

}  // namespace
