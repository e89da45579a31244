/*
 * Checks how the state bits of options become binding statuses. The table tests force one option
 * state per member, run a single actualize step and compare the statuses of the members; the group
 * test does the same with observed statuses taken from a fake engine. The last test makes real
 * bind decisions first and then runs actualize as a whole, including the links it creates.
 */
#include "engine/binder/BinderActualization.h"
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/testing/FakeBinderEngine.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

// Contribution index for forced states, kept apart from the indexes of the option tables built
// here.
constexpr long ELSEWHERE = 99;

// One floating resource whose members each carry the option state of one table row.
struct OptionCase {
  long state;
  bool uncontrollable;
  long before;  // the member's binding status on input
  long want;
};

void run_table(void (*step)(binding_problem *, option_table *), const std::vector<OptionCase> &cases,
               long selPol = 0, long nature = NATURE_FLOATING) {
  BinderRecords r;
  std::vector<resource_structure *> members;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // One node per member gives F a separate option for each row.
    resource_structure &m = r.fixed("M" + std::to_string(k), r.node("n" + std::to_string(k)));
    if (cases[k].uncontrollable) {
      m.nature |= NATURE_UNCONTROLLABLE;
      m.observed_status = OBSERVED_AVAILABLE;  // usable, so that it has an option
    }
    members.push_back(&m);
  }
  resource_structure &f = r.floating("F", members);
  // Replaces only the floating bit, so the same members can also be selected by an equivalency.
  f.nature = (f.nature & ~NATURE_FLOATING) | nature;
  f.selPol = selPol;
  binding_problem *bp = problem_with_options(&f, 1);
  for (option_data *od = f.option->options; od; od = od->next) {
    // The options need not come in row order, so the row is read from the digit in the name: M3 is
    // row 3. A single digit allows ten rows at most.
    const std::size_t k = od->resource->name[1] - '0';
    // All bits that the table itself contributed go first; otherwise they would mix with the
    // forced state and the row would not test the state it names.
    remove_contribution(bp, f.option, od, f.option->master_index, ~0L);
    set_contribution(bp, f.option, od, ELSEWHERE, cases[k].state);
    // Set only now, so that the step under test starts from this status whatever building the
    // problem did.
    od->resource->binding_status = cases[k].before;
  }
  step(bp, f.option);
  for (std::size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(members[k]->binding_status, cases[k].want) << "case " << k << " state " << std::hex << cases[k].state;
  free_bp(bp);
}

TEST(BinderActualization, BindingTable) {
  // An uncontrollable member is Bound only when it is online: BIND_HERE alone gives Unbindable. A
  // controllable one needs the bind instead, as ONLINE alone gives Unwanted.
  run_table(actualize_binding, {{OPT_BIND_HERE, false, 0, BINDING_BOUND},
                                {OPT_PREBOUND, false, 0, BINDING_BOUND},
                                {OPT_BIND_HERE, true, 0, BINDING_UNBINDABLE},
                                {OPT_BIND_HERE | OPT_ONLINE, true, 0, BINDING_BOUND},
                                {OPT_ONLINE, true, 0, BINDING_BOUND},
                                {OPT_ONLINE, false, 0, BINDING_UNWANTED},
                                {0, false, 0, BINDING_UNWANTED}});
  // In a hot-standby equivalency a member with no state bits becomes Bound too; in the table above
  // the same state gives Unwanted.
  run_table(actualize_binding, {{OPT_BIND_HERE, false, 0, BINDING_BOUND}, {0, false, 0, BINDING_BOUND}},
            SELPOL_HOT_STANDBY, NATURE_EQUIVALENCY);
}

TEST(BinderActualization, WaitFailureAndSacrificeTables) {
  // The PREBOUND row starts from Unbound and must end there, which shows that the step leaves the
  // status of such a member alone.
  run_table(actualize_wait, {{OPT_ONLINE, false, 0, BINDING_BOUND},
                             {OPT_PREBOUND, false, BINDING_UNBOUND, BINDING_UNBOUND},
                             {OPT_BIND_HERE, false, 0, BINDING_WAITING}});
  run_table(actualize_failure, {{OPT_PREBOUND, false, BINDING_UNBOUND, BINDING_UNBOUND},
                                {OPT_ONLINE, true, 0, BINDING_BOUND},
                                {OPT_ONLINE, false, 0, BINDING_UNBINDABLE},
                                {OPT_BIND_HERE, false, 0, BINDING_UNBINDABLE}});
  run_table([](binding_problem *bp, option_table *ot) { actualize_sacrifice(bp, ot); },
            {{0, false, 0, BINDING_SACRIFICED},
             {OPT_ONLINE, false, 0, BINDING_SACRIFICAL},
             {OPT_ONLINE, true, 0, BINDING_BOUND}});
}

TEST(BinderActualization, GroupsFollowTheirObservedStatusInTheEngine) {
  FakeBinderEngine engine;
  zelbind::setBinderEngine(&engine);
  BinderRecords r;
  resource_structure &up = r.group("Up");
  resource_structure &down = r.group("Down");
  resource_structure &gone = r.group("Gone");
  resource_structure &left = r.group("Left");
  up.resZEL = engine.add("Up");
  down.resZEL = engine.add("Down");
  gone.resZEL = engine.add("Gone");
  left.resZEL = engine.add("Left");
  up.resZEL->numbers[zelbind::var::ObservedStatus] = OBSERVED_DEGRADED;
  gone.resZEL->numbers[zelbind::var::ObservedStatus] = OBSERVED_WAS_AVAILABLE;
  left.resZEL->numbers[zelbind::var::ObservedStatus] = OBSERVED_STARTING | OBSERVED_STOPPING;  // not one status
  binding_problem *bp = new_bp();
  for (resource_structure *g : {&up, &down}) {
    group_data *gd = new_gd(g);
    gd->next = bp->groups;
    bp->groups = gd;
  }
  for (resource_structure *g : {&gone, &left}) {
    group_data *gd = new_gd(g);
    gd->next = bp->gdiscard;
    bp->gdiscard = gd;
  }
  // The first argument tells solved from unsolved. With the second at 1 the group that is not up
  // waits, while the third call below, with 0, makes the same group Bound.
  actualize_Groups(bp, 1, 1);
  EXPECT_EQ(up.binding_status, BINDING_BOUND);
  EXPECT_EQ(down.binding_status, BINDING_WAITING);
  EXPECT_EQ(gone.binding_status, BINDING_SACRIFICAL);
  EXPECT_EQ(left.binding_status, BINDING_SACRIFICED);
  // Works on the records as the first call left them, so Gone still carries its status from there.
  actualize_Groups(bp, 0, 0);
  EXPECT_EQ(up.binding_status, BINDING_UNBINDABLE);
  EXPECT_EQ(gone.binding_status, BINDING_SACRIFICAL);  // unchanged when unsolved
  EXPECT_EQ(left.binding_status, BINDING_UNBINDABLE);
  actualize_Groups(bp, 1, 0);
  EXPECT_EQ(down.binding_status, BINDING_BOUND);
  free_bp(bp);
  // The global pointer must not outlive the local engine it refers to.
  zelbind::setBinderEngine(nullptr);
}

TEST(BinderActualization, ChosenMembersGetTheRelationshipsTheirSelectorsStandFor) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &m1 = r.fixed("M1", n1);
  resource_structure &m2 = r.fixed("M2", n2);
  resource_structure &f = r.floating("F", {&m1, &m2});
  resource_structure &x = r.fixed("X", n2);
  r.rel(x, f, REL_BIND_DEPENDS_ON);
  binding_problem *bp = problem_with_options(&x, 1);
  // Bound on n2, F stands for M2, so the bind/DependsOn from X to F has to come out as a plain
  // DependsOn from X to M2, counted once in the usage of M2.
  ASSERT_EQ(decision_bind(bp, f.option, option_at(f.option, n2)), BIND_OK);
  ASSERT_EQ(decision_bind(bp, x.option, x.option->options), BIND_OK);
  actualize(bp, 1);
  EXPECT_TRUE(trace.contains("BINDER: Actualizing Solution..."));
  EXPECT_TRUE(trace.contains("BINDER: Actualizing WAITING..."));
  EXPECT_TRUE(trace.contains("BINDER: Link: X DependsOn M2"));
  ASSERT_NE(bp->act_rels, nullptr);
  EXPECT_EQ(bp->act_rels->dependent, &x);
  EXPECT_EQ(bp->act_rels->supporting, &m2);
  EXPECT_EQ(bp->act_rels->reltype, REL_DEPENDS_ON);
  EXPECT_EQ(bp->act_rels->next_act, nullptr);  // reached from both ends, created once
  EXPECT_EQ(m2.usage_count, 1);
  EXPECT_EQ(m2.binding_status, BINDING_BOUND);
  EXPECT_EQ(m1.binding_status, BINDING_UNWANTED);
  free_bp(bp);
}

}  // namespace
}  // namespace binder_test
