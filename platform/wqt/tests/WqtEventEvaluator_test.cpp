/*
 * Feeds WqtEventEvaluator with a class, resources, registrations and changes, and compares the
 * events it gives back. The evaluator hands events over through the out vector of each call, so
 * the tests need no server and no waiting. A class has to be defined before its resources, and the
 * fixture defines both before a test registers anything. The table test runs each case on an
 * evaluator of its own, filled by the same populate() as the fixture's.
 */
#include "platform/wqt/WqtEventEvaluator.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/testing/FakeWqtServer.h"

namespace dorv_wqt {
namespace {

// Builds a MoveState value whose State is the given number and whose MoveFromNodes is an array of
// no elements. The two elements stand in the order in which populate() declares the fields; a
// field added there needs its element here. The value is constructed while the structure still
// exists, and the structure is freed after that.
WqtValue moveState(uint32_t state) {
  zv_structured_data_t *sd = cu_new_sd_1(2);
  sd->elements[0].data_type = ZV_UINT32;
  sd->elements[0].value.u32 = state;
  sd->elements[1].data_type = ZV_UINT64_ARRAY;
  sd->elements[1].value.array = cu_new_array_1(0);
  zv_value_t v{};
  v.sd = sd;
  WqtValue out(ZV_SD_PTR, v);
  cu_free_sd_1(sd);
  return out;
}

// Three resources of one class: r0 and r1 on node n1 (Group "a"), r2 on n2 (Group "b").
class Evaluator : public ::testing::Test {
 protected:
  void SetUp() override { populate(ev); }
  // Starts the serials again at 1, so every evaluator filled here gets its three resources under
  // serials 1, 2 and 3. It also overwrites h, which therefore belongs to the evaluator filled
  // last.
  void populate(WqtEventEvaluator &e) {
    serial = 0;
    e.defineClass({"VEK.Test",
                    {{"Name", ZV_CHAR_PTR, {}},
                     {"Group", ZV_CHAR_PTR, {}},
                     {"OpState", ZV_UINT32, {}},
                     {"ConfigChanged", ZV_UINT32, {}},
                     {"MoveState", ZV_SD_PTR, {{"State", ZV_UINT32}, {"MoveFromNodes", ZV_UINT64_ARRAY}}}}});
    for (int i = 0; i < 3; ++i) h[i] = define(e, "r" + std::to_string(i), i < 2 ? "a" : "b");
  }
  zv_resource_handle_t define(const std::string &name, const std::string &group) { return define(ev, name, group); }
  // Defines one resource with OpState 2 and a MoveState of State 0, the values that the changes in
  // the tests start from. ConfigChanged is not given. Events caused by the definition go into a
  // local vector and are lost, so a test that wants them has to call defineResource itself.
  zv_resource_handle_t define(WqtEventEvaluator &e, const std::string &name, const std::string &group) {
    zv_resource_handle_t handle;
    cu_make_rsrc_hndl_1(0x12, 0, 0, ++serial, &handle);
    std::vector<WqtEvent> out;
    EXPECT_EQ(0u, e.defineResource("VEK.Test", handle, "n1",
                                    {textAttr("Name", name), textAttr("Group", group), uintAttr("OpState", 2),
                                     {"MoveState", -1, moveState(0)}},
                                    out)
                      .number);
    return handle;
  }
  WqtEventEvaluator ev;
  zv_resource_handle_t h[3];
  uint64_t serial = 0;
};

// One expected event. The resource is an index because the handles in h are made anew for each
// case.
struct Expect {
  int resource;  // index into h; -1 for no resource
  mc_event_flags_t flags;
  uint32_t error = 0;
};

// Writes each event as (resource,flags,error), so that one string comparison covers number, order
// and content, and a failure shows both lists. A change of r1 with flags 0 reads (1,0,0). A handle
// that is not in h reads -1, so the invalid handle and an unexpected resource look the same here.
std::string describe(const std::vector<WqtEvent> &events, const zv_resource_handle_t *h) {
  std::string out;
  for (const auto &e : events) {
    int index = -1;
    for (int i = 0; i < 3; ++i) {
      if (cu_rsrcs_are_same_1(&e.handle, &h[i])) index = i;
    }
    out += "(" + std::to_string(index) + "," + std::to_string(e.flags) + "," + std::to_string(e.error.number) + ")";
  }
  return out;
}

TEST_F(Evaluator, FlagTable) {
  using Act = std::function<void(WqtEventEvaluator &, zv_resource_handle_t *, std::vector<WqtEvent> &)>;
  // For cases that are about the registration alone.
  const Act none = [](auto &, auto *, auto &) {};
  const struct {
    const char *name;
    WqtRegistrationSpec spec;  // handles given by index below
    std::vector<int> handles;
    Act act;
    std::vector<Expect> expected;
  } cases[] = {
      {"immediate evaluation reports every match whether or not the expression holds",
       {MC_REG_OPTS_IMMED_EVAL, "VEK.Test", "Group==\"a\"", {}, {"Name"}, "OpState!=OpState@P", ""},
       {}, none, {{0, MC_EVENT_IMMED_EVAL}, {1, MC_EVENT_IMMED_EVAL}}},
      {"without immediate evaluation nothing is reported at registration",
       {0, "VEK.Test", "", {}, {}, "OpState!=OpState@P", ""}, {}, none, {}},
      {"a selection that matches nothing completes with one error event",
       {MC_REG_OPTS_IMMED_EVAL, "VEK.Test", "Group==\"z\"", {}, {}, "OpState!=OpState@P", ""},
       {}, none, {{-1, 0, MC_ERR_NO_MATCH}}},
      {"registration by handle list reports in list order",
       {MC_REG_OPTS_IMMED_EVAL, "", "", {}, {}, "OpState!=OpState@P", ""}, {2, 0}, none,
       {{2, MC_EVENT_IMMED_EVAL}, {0, MC_EVENT_IMMED_EVAL}}},
      {"a change that makes the expression true: flags 0",
       {0, "VEK.Test", "Group==\"a\"", {}, {}, "OpState!=OpState@P", ""}, {},
       [](auto &e, auto *h, auto &out) { e.changeResource(h[1], {uintAttr("OpState", 1)}, out); },
       {{1, 0}}},
      {"a change that leaves the expression false reports nothing",
       {0, "VEK.Test", "", {}, {}, "OpState!=OpState@P", ""}, {},
       [](auto &e, auto *h, auto &out) { e.changeResource(h[1], {uintAttr("OpState", 2)}, out); }, {}},
      {"a change outside the selection reports nothing",
       {0, "VEK.Test", "Group==\"a\"", {}, {}, "OpState!=OpState@P", ""}, {},
       [](auto &e, auto *h, auto &out) { e.changeResource(h[2], {uintAttr("OpState", 1)}, out); }, {}},
      {"a resource that starts to match",
       {0, "VEK.Test", "Group==\"a\"", {}, {}, "OpState!=OpState@P", ""}, {},
       [](auto &e, auto *h, auto &out) { e.changeResource(h[2], {textAttr("Group", "a")}, out); },
       {{2, MC_EVENT_IMMED_EVAL}}},
      {"a resource that stops matching",
       {0, "VEK.Test", "Group==\"a\"", {}, {}, "OpState!=OpState@P", ""}, {},
       [](auto &e, auto *h, auto &out) { e.changeResource(h[0], {textAttr("Group", "b")}, out); },
       {{0, MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_NO_MATCH}}},
      {"a resource undefined while it matches",
       {0, "VEK.Test", "Group==\"a\"", {}, {}, "OpState!=OpState@P", ""}, {},
       [](auto &e, auto *h, auto &out) {
         e.undefineResource(h[0], out);
         // r2 is in Group "b", outside the selection, so its end must add no event to the one for
         // r0.
         e.undefineResource(h[2], out);
       },
       {{0, MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF}}},
      {"an undefined resource of a handle registration",
       {0, "", "", {}, {}, "OpState!=OpState@P", ""}, {1},
       [](auto &e, auto *h, auto &out) { e.undefineResource(h[1], out); },
       {{1, MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF}}},
      {"structured field with its previous value",
       {0, "VEK.Test", "", {}, {}, "MoveState.State != MoveState.State@P", ""}, {},
       [](auto &e, auto *h, auto &out) {
         // State was defined as 0, so writing 0 again leaves it equal to its previous value and
         // the expression false. Only the step from 0 to 1 on the next line makes an event.
         e.changeResource(h[2], {{"MoveState", -1, moveState(0)}}, out);
         e.changeResource(h[2], {{"MoveState", -1, moveState(1)}}, out);
       },
       {{2, 0}}},
      {"ConfigChanged reported by the resource manager gives one event, never a second",
       {0, "VEK.Test", "", {}, {}, "ConfigChanged", ""}, {},
       [](auto &e, auto *h, auto &out) {
         e.changeResource(h[0], {textAttr("Name", "x"), uintAttr("ConfigChanged", 1)}, out);
         // This change does not carry ConfigChanged. If the 1 of the change before still counted,
         // the expression would hold again and a second event would come.
         e.changeResource(h[0], {textAttr("Name", "y")}, out);
       },
       {{0, 0}}},
      {"re-arm expression: fire, re-arm, fire",
       {0, "VEK.Test", "", {}, {}, "OpState==1", "OpState==2"}, {1},
       [](auto &e, auto *h, auto &out) {
         // The first 1 fires. The second 1 gives nothing, because the registration now waits for
         // the re-arm expression OpState==2. The 2 re-arms it and the last 1 fires again, so four
         // changes make three events.
         for (uint32_t s : {1u, 1u, 2u, 1u}) e.changeResource(h[1], {uintAttr("OpState", s)}, out);
       },
       {{1, 0}, {1, MC_EVENT_RE_ARM}, {1, 0}}},
  };
  // Counts on through all cases, so that each registration has its own id and the check of
  // registrationId at the end of the loop compares with a different number each time.
  mc_registration_id_t id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WqtEventEvaluator fresh;
    // Has to come before h is read below, since it fills h with this evaluator's handles.
    populate(fresh);
    WqtRegistrationSpec spec = c.spec;
    for (int i : c.handles) spec.handles.push_back(h[i]);
    // Collects the events of the registration and of the act together, so the expected list covers
    // both in the order they came.
    std::vector<WqtEvent> out;
    // A selection without a match is accepted too: its MC_ERR_NO_MATCH arrives as an event, not as
    // the result of this call.
    ASSERT_EQ(0u, fresh.addRegistration(++id, spec, out).number);
    c.act(fresh, h, out);
    std::vector<WqtEvent> expected;
    for (const auto &e : c.expected) {
      WqtEvent x;
      x.handle = e.resource < 0 ? *cu_ptr_invld_rsrc_hndl_1 : h[e.resource];
      x.flags = e.flags;
      x.error.number = e.error;
      expected.push_back(std::move(x));
    }
    EXPECT_EQ(describe(expected, h), describe(out, h));
    for (const auto &e : out) EXPECT_EQ(id, e.registrationId);
  }
}

// The resource must be reported with both flags although the registration did not ask for
// immediate evaluation. r3 is in Group "a" and must not appear.
TEST_F(Evaluator, NewlyDefinedMatchingResource) {
  std::vector<WqtEvent> out;
  ASSERT_EQ(0u, ev.addRegistration(7, {0, "VEK.Test", "Group==\"b\"", {}, {}, "OpState!=OpState@P", ""}, out).number);
  define("r3", "a");
  const zv_resource_handle_t fresh = define("r4", "b");
  // define() drops its events; define once more and keep them.
  ASSERT_EQ(0u, ev.undefineResource(fresh, out).number);
  // Drops what undefining r4 reported, so that the count below covers just the second definition
  // under the same handle.
  out.clear();
  ASSERT_EQ(0u, ev.defineResource("VEK.Test", fresh, "n2", {textAttr("Group", "b")}, out).number);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(static_cast<uint32_t>(MC_EVENT_IMMED_EVAL | MC_EVENT_ASSIGN_NEW_RESOURCE), out[0].flags);
  EXPECT_EQ("n2", out[0].nodeName);
}

// The requested attributes come first in the order asked for, then OpState, which the expression
// uses. Missing is not an attribute of the class; it is left out of the event and does not make
// the registration fail.
TEST_F(Evaluator, EventsCarryRequestedAndExpressionAttributes) {
  std::vector<WqtEvent> out;
  ASSERT_EQ(0u, ev.addRegistration(1, {MC_REG_OPTS_IMMED_EVAL, "", "", {h[0]}, {"Name", "Group", "Missing"},
                                       "OpState!=OpState@P", ""},
                                   out)
                    .number);
  ASSERT_EQ(1u, out.size());
  std::vector<std::string> names;
  for (const auto &a : out[0].attrs) names.push_back(a.name);
  EXPECT_EQ((std::vector<std::string>{"Name", "Group", "OpState"}), names);
}

// An unknown attribute gives MC_ERR_BAD_SELECT in the selection and MC_ERR_BAD_EXPRESSION in the
// event expression. Each message has to name the part at fault, and a refused registration must
// report no events.
TEST_F(Evaluator, RefusesBadRegistrationsWithClearErrors) {
  const struct {
    WqtRegistrationSpec spec;
    uint32_t error;
    const char *mentions;
  } cases[] = {
      {{0, "VEK.Nope", "", {}, {}, "OpState!=OpState@P", ""}, MC_ERR_UNKNOWN_CLASS, "VEK.Nope"},
      {{0, "VEK.Test", "Group==", {}, {}, "OpState!=OpState@P", ""}, MC_ERR_BAD_SELECT, "select string"},
      {{0, "VEK.Test", "Colour==1", {}, {}, "OpState!=OpState@P", ""}, MC_ERR_BAD_SELECT, "Colour"},
      {{0, "VEK.Test", "", {}, {}, "OpState!=Speed@P", ""}, MC_ERR_BAD_EXPRESSION, "Speed"},
      {{0, "VEK.Test", "", {}, {}, "MoveState.Nope != 1", ""}, MC_ERR_BAD_EXPRESSION, "Nope"},
      {{0, "VEK.Test", "", {}, {}, "OpState==\"x\"", ""}, MC_ERR_BAD_EXPRESSION, "event expression"},
      {{0, "", "", {*cu_ptr_invld_rsrc_hndl_1}, {}, "OpState!=OpState@P", ""}, MC_ERR_UNKNOWN_RESOURCE, "handle"},
  };
  for (const auto &c : cases) {
    std::vector<WqtEvent> out;
    const WqtError error = ev.addRegistration(9, c.spec, out);
    EXPECT_EQ(c.error, error.number) << error.message;
    EXPECT_NE(std::string::npos, error.message.find(c.mentions)) << error.message;
    EXPECT_TRUE(out.empty());
  }
  // False shows that none of the refused attempts left a registration behind under id 9.
  EXPECT_FALSE(ev.removeRegistration(9));
}

}  // namespace
}  // namespace dorv_wqt
