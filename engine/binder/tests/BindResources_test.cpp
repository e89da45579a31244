/*
 * Drives whole binder runs through bindResources against the fake engine. A test sets variables
 * and links on resources, run() puts the waiting ones into the binding collection and starts the
 * binder, and the checks read back statuses, logged writes, created links and captured trace
 * lines. The first test stops earlier and looks at the record that fill_bind_record makes from one
 * resource.
 */
#include "engine/binder/BindResources.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/testing/FakeBinderEngine.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

namespace var = zelbind::var;
using namespace zelbind;

class BindResourcesTest : public ::testing::Test {
 protected:
  ZelResource *node(const std::string &name) { return with(name, var::ResourceNature, 32); }
  ZelResource *fixed(const std::string &name, ZelResource *on) {
    ZelResource *r = with(name, var::ResourceNature, 1);
    e.relate(r, "RunsOn", on);
    return r;
  }
  ZelResource *with(const std::string &name, const char *variable, long value) {
    ZelResource *r = e.add(name);
    r->numbers[variable] = value;
    return r;
  }
  long status(ZelResource *r) { return e.getVariable(r, var::BindingStatus); }
  long writesOf(const char *variable) {
    long n = 0;
    for (const Write &w : e.writes) n += w.variable == variable;
    return n;
  }
  void run(std::initializer_list<ZelResource *> waiting) {
    for (ZelResource *r : waiting) e.addForBinding(r);
    bindResources(e);
  }

  FakeBinderEngine e;
  TraceCapture trace;
};

TEST_F(BindResourcesTest, FillsRecordsFromTheEngineVariables) {
  ZelResource *g = with("G", var::ResourceNature, 8);
  g->numbers[var::BindingConstraint] = 8;
  g->numbers[var::ObservedStatus] = OBSERVED_WAS_AVAILABLE;
  g->numbers[var::BindingPriority] = 3;
  g->numbers[var::DesiredStatus] = 2;
  g->numbers[var::RequiredOnline] = 2;
  g->numbers[var::BindingStatus] = BINDING_EXCLUDED;
  // Only the sign bit is set: 0x80000000 as a 32-bit integer is -2147483648, and that is enough
  // for a move_origin of 1. Other tests here use -1, which has this bit too.
  g->numbers[var::TolvaMove] = static_cast<long>(static_cast<std::int32_t>(0x80000000u));
  g->numbers[var::ResourceControllable] = 1;
  resource_structure rec;
  fill_bind_record(e, g, rec);
  EXPECT_EQ(rec.nature, NATURE_GROUP | NATURE_ANTI_COLLOCATED | NATURE_UNCONTROLLABLE);
  EXPECT_EQ(rec.binding_status, BINDING_UNWANTED);
  EXPECT_EQ(rec.observed_status, OBSERVED_STAND_BY);
  EXPECT_EQ(rec.priority, 3);  // StandBy is not busy
  // Both variables hold 2, so these two fields are not plain copies.
  EXPECT_EQ(rec.desired_status, 1);
  EXPECT_EQ(rec.required_online, 1);
  EXPECT_EQ(rec.move_origin, 1);
  // With the exclusion gone the observed WasAvailable takes effect, and the priority becomes 3 +
  // 10 = 13.
  g->numbers[var::BindingStatus] = 0;
  fill_bind_record(e, g, rec);
  EXPECT_EQ(rec.priority, 13);  // busy: WasAvailable is in the busy mask
  g->numbers[var::ObservedStatus] = OBSERVED_STOPPING;
  fill_bind_record(e, g, rec);
  EXPECT_EQ(rec.priority, 3);  // Stopping is not
  // Unbound members are combined with an Available group here, and the priority stays at 3 without
  // the added 10.
  g->numbers[var::TolvaMembersUnbound] = 2;
  g->numbers[var::ObservedStatus] = OBSERVED_AVAILABLE;
  fill_bind_record(e, g, rec);
  EXPECT_EQ(rec.priority, 3);
}

TEST_F(BindResourcesTest, AnExcludedResourceEntersAsUnwantedStandBy) {
  ZelResource *n1 = node("n1");
  ZelResource *x = fixed("X", n1);
  x->numbers[var::BindingStatus] = BINDING_EXCLUDED;
  x->numbers[var::DesiredStatus] = 2;
  run({x});
  EXPECT_TRUE(trace.contains("BINDER:       ...X unbindable - OpState Unusable..."));
  // The run empties the collection even though its only resource could not be bound.
  EXPECT_EQ(e.bindingCollectionSize(), 0u);
}

TEST_F(BindResourcesTest, AnUnsolvedRunWritesOnlyTheSacrificeOfMoveOrigins) {
  for (bool moving : {false, true}) {
    FakeBinderEngine fresh;
    // Each pass swaps in an empty engine, so the log holds only the writes of this pass.
    std::swap(e, fresh);
    ZelResource *x = fixed("X", node("n1"));
    ZelResource *y = fixed("Y", node("n2"));
    x->numbers[var::DesiredStatus] = 1;
    y->numbers[var::DesiredStatus] = 1;
    if (moving) x->numbers[var::TolvaMove] = -1;
    // X and Y must share a node but are fixed to n1 and n2, so no solution exists. Without a move
    // nothing is written; with X as move origin the single BindingStatus write is Sacrificed for
    // X, and Y gets none.
    e.relate(x, "Collocated", y);
    run({x, y});
    EXPECT_EQ(writesOf(var::UsageCount), 0);
    if (moving) {
      EXPECT_EQ(writesOf(var::BindingStatus), 1);
      EXPECT_EQ(status(x), BINDING_SACRIFICED);
      EXPECT_EQ(x->texts[var::BindingStatus], "Sacrificed");
    } else {
      EXPECT_TRUE(e.writes.empty());
    }
  }
}

TEST_F(BindResourcesTest, CodeLevelDecidesBetweenRelationshipsAndChosenFlags) {
  for (long version : {7, 8}) {
    FakeBinderEngine fresh;
    std::swap(e, fresh);
    // Version 7 actualizes the chosen link by creating App DependsOn M in the engine; version 8
    // creates nothing and sets ChosenFlag on both ends instead. The trace line and the status of M
    // are the same for both.
    with("Cluster", var::AttributeCodeVersion, version);
    ZelResource *n1 = node("n1");
    ZelResource *m = fixed("M", n1);
    ZelResource *f = with("F", var::ResourceNature, 2);
    e.relate(f, "Selects", m);
    ZelResource *app = fixed("App", n1);
    e.relate(app, "bind/DependsOn", f);
    run({f, app});
    EXPECT_EQ(e.relationshipSessions, 1);
    if (version == 7) {
      EXPECT_EQ(e.created, std::vector<std::string>{"App DependsOn M"});
      EXPECT_EQ(writesOf(var::ChosenFlag), 0);
    } else {
      EXPECT_TRUE(e.created.empty());
      EXPECT_EQ(e.getVariable(app, var::ChosenFlag), 1);
      EXPECT_EQ(e.getVariable(m, var::ChosenFlag), 1);
    }
    EXPECT_TRUE(trace.contains("BINDER: -- Actualize rel: App -> DependsOn -> M"));
    EXPECT_EQ(status(m), BINDING_BOUND);
    EXPECT_EQ(m->texts[var::BindingStatus], "Bound");
  }
}

// The membership that actualization creates comes first unless its member is not a plain
// fixed resource (here: uncontrollable), and then the group's Bind_HasMember is first.
TEST_F(BindResourcesTest, ABoundGroupInMoveGivesWay) {
  ZelResource *n1 = node("n1");
  ZelResource *m = fixed("M", n1);
  m->numbers[var::ResourceControllable] = 1;
  m->numbers[var::ObservedStatus] = OBSERVED_AVAILABLE;
  ZelResource *f = with("F", var::ResourceNature, 2);
  e.relate(f, "Selects", m);
  ZelResource *g = with("G", var::ResourceNature, 8);
  g->numbers[var::TolvaMove] = -1;
  g->numbers[var::DesiredStatus] = 1;
  e.relate(g, "bind/HasMember", f);
  // Only G waits; F is found through the membership of G, and M through the selection of F.
  run({g});
  EXPECT_EQ(status(m), BINDING_BOUND);
  EXPECT_EQ(status(g), BINDING_SACRIFICED);
}

// On the newer code level, results in the released mask drop the earlier binder links of a
// resource that the engine still holds bound; Unwanted is not in that mask.
TEST_F(BindResourcesTest, ReleasedResultsDropEarlierBinderLinks) {
  with("Cluster", var::AttributeCodeVersion, 8);
  ZelResource *n1 = node("n1");
  ZelResource *n2 = node("n2");
  ZelResource *n3 = node("n3");
  n1->numbers[var::ObservedStatus] = OBSERVED_SYS_GONE;
  ZelResource *a1 = fixed("A1", n1);
  ZelResource *a2 = fixed("A2", n2);
  ZelResource *a3 = fixed("A3", n3);
  // A1 is the only member that is held Bound and also ends with a released result, Unbindable, so
  // its links alone are dropped.
  a1->numbers[var::ObservedStatus] = OBSERVED_SYS_GONE;
  a1->numbers[var::BindingStatus] = BINDING_BOUND;
  a3->numbers[var::BindingStatus] = BINDING_SACRIFICAL;  // held, but not prebound
  ZelResource *f = with("F", var::ResourceNature, 2);
  f->numbers[var::BindingPolicy] = SELPOL_ORDERED;
  // A2 is first in the order and can be used, so it is bound and A3 is left over as Unwanted.
  e.relate(f, "Selects/1", a2);
  e.relate(f, "Selects/2", a3);
  e.relate(f, "Selects/3", a1);
  run({f});
  EXPECT_EQ(status(a1), BINDING_UNBINDABLE);
  EXPECT_EQ(status(a2), BINDING_BOUND);
  EXPECT_EQ(status(a3), BINDING_UNWANTED);
  EXPECT_EQ(e.unbound, std::vector<std::string>{"A1"});
}

TEST_F(BindResourcesTest, MoveNodeListsAndGroupExcludeListsMatchWholeNodeNames) {
  ZelResource *node1 = node("node1");
  ZelResource *node10 = node("node10");
  ZelResource *m1 = fixed("M1", node1);
  ZelResource *m10 = fixed("M10", node10);
  ZelResource *f = with("F", var::ResourceNature, 2);
  f->numbers[var::TolvaInMoveScope] = 2;
  // A match on parts of names would find node1 in this text; M1 staying Bound shows that only
  // node10 is hit.
  f->texts[var::TolvaMoveNodeList] = "node10";
  e.relate(f, "Selects", m1);
  e.relate(f, "Selects", m10);
  ZelResource *g = with("G", var::ResourceNature, 8);
  // This text contains both node1 and node10 but has neither as an entry, so it excludes nothing.
  g->texts[var::TolvaExcludeList] = "node100";
  e.relate(g, "bind/HasMember", f);
  run({f});
  EXPECT_EQ(status(m1), BINDING_BOUND);
  EXPECT_EQ(status(m10), BINDING_UNBINDABLE);
  // The final status is Unbindable, so the Excluded write has to be looked up in the log.
  bool m10Excluded = false;
  for (const Write &w : e.writes) m10Excluded |= w.resource == "M10" && w.value == BINDING_EXCLUDED;
  EXPECT_TRUE(m10Excluded);
  EXPECT_EQ(binder_blocks_in_use(), 0u);  // the run gave its memory back
}

}  // namespace
}  // namespace binder_test
