// The registration batch's count as the operations build it, and the ways a batch fails in
// part: a move-state batch of a selection that is never answered, responses that report
// an error, and a handle list relaxed, with an invalid object and with a member that is
// being registered again.
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/cluster/internal/ResourceRegistrations.h"
#include "daemon/cluster/tests/RegistrationFixture.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtMessage.h"

namespace cluster_unit {
namespace {

constexpr const char *MOVE_EXPRESSION = "MoveState.State != MoveState.State@P";

class RegistrationFailures : public Registrations {
 protected:
  RegistrationFailures() {
    tolva->getRsrcClsAttr(MOVER_ID, mover, false);
    tolva->getRsrcClsAttr(SENSOR_ID, sensor, false);
  }
  zv_resource_handle_t addMover(const std::string &name) {
    return server.addResource("VEK.Mover", "node1",
                              {attr("Name", WqtValue::of_text(name)),
                               attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FLOATING)),
                               attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE)),
                               attr("OpQuorumState", WqtValue::of_uint32(0))});
  }
  std::vector<RegEvent_t> kindsOf(const zv_resource_handle_t &handle) {
    auto *resource = static_cast<Resource *>(tolva->findRsrcByRH(LISTMGDRSRC, &handle));
    return resource != nullptr ? resource->regEvntKinds() : std::vector<RegEvent_t>{};
  }
  // A handle list of `handles`, registered; returns the error raised ("" when none).
  std::string registerList(std::vector<zv_resource_handle_t> handles, bool relax, std::list<void *> &list) {
    zv_array_t *members = cu_new_array_1(static_cast<uint32_t>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) members->elements[i].handle = &handles[i];
    std::list<void *> *result = &list;
    const std::string error = raised([&] { tolva->regRsrcListByRH(members, result, RESOURCE, relax, false); });
    std::free(members);
    return error;
  }

  ClassInfo *mover = nullptr, *sensor = nullptr;
};

// Two for every registration, counted as each is added: a class with move and quorum state
// reaches 8, a handle list of a class with quorum state and one without it 10.
TEST_F(RegistrationFailures, TheBatchCountsTwoForEveryRegistrationBeforeTheSend) {
  ASSERT_TRUE(mover != nullptr && mover->getHasMoveState() && mover->getOpQuorumState());
  ASSERT_TRUE(sensor != nullptr && !sensor->getOpQuorumState());
  const zv_resource_handle_t moving = addMover("mv"), app2 = addApp("a2");
  const zv_resource_handle_t watched = server.addResource("VEK.Sensor", "node1", {attr("Name", WqtValue::of_text("s"))});
  const struct {
    const char *name;
    std::vector<std::pair<zv_resource_handle_t, ClassInfo *>> resources;
    MoveStateOrder order;
    int32_t count;
    std::vector<RegEvent_t> kinds;
  } cases[] = {
      {"a managed resource", {{moving, mover}}, MoveStateOrder::AFTER_CONFIG, 8,
       {OPSTATE_EVENT, CONFIGCHG_EVENT, MOVESTATE_EVENT, RBOQ_EVENT}},
      {"a handle list's member", {{moving, mover}}, MoveStateOrder::BEFORE_CONFIG, 8,
       {OPSTATE_EVENT, MOVESTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}},
      {"a handle list of two classes", {{app2, info}, {watched, sensor}}, MoveStateOrder::BEFORE_CONFIG, 10,
       {OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT, OPSTATE_EVENT, CONFIGCHG_EVENT}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Resource *> made;
    {
      RegistrationBatch batch("test", tolva->registrar());
      for (const auto &[handle, cls] : c.resources) {
        made.push_back(new Resource(tolva->modelHost(), nullptr, nullptr, &handle, 0, cls, RESOURCE, nullptr, false,
                                    ORDEREDPOLICY, nullptr, nullptr));
        addResourceRegistrations(batch, *made.back(), handle, cls, tolva->verification(), c.order);
      }
      EXPECT_EQ(batch.count(), c.count);
      std::vector<RegEvent_t> kinds;
      for (size_t i = 0; i < batch.size(); ++i) kinds.push_back(batch.at(i).kind);
      EXPECT_EQ(kinds, c.kinds);
      batch.cancel();
    }
    EXPECT_EQ(tolva->verification().count(), 0u) << "a group never sent counts its raises down";
    for (Resource *resource : made) resource->deleteSelf();
  }
}

// The move-state batch of a selection never answered: the call ends at the deadline, the
// operational-state and configuration registrations it made are cancelled, the owner keeps
// what it had, and the late registration and its events reach nothing.
TEST_F(RegistrationFailures, ASelectionsMoveStateBatchThatTimesOutEndsTheCallsRegistrations) {
  Resource *owner = registered(app);
  ASSERT_NE(owner, nullptr);
  const zv_resource_handle_t first = addMover("mv1");
  addMover("mv2");
  server.holdRegistrationsOf(MOVE_EXPRESSION);
  const size_t asked = server.requestCount() + 3;  // operational state, configuration, move state
  std::string error;
  timeOut([&] { error = raised([&] { tolva->regRsrcListBySlct("Name =~ \"^mv\"", "VEK.Mover", owner, false); }); },
          30, [&] { return server.requestCount() >= asked; });
  EXPECT_NE(error.find("3174-019"), std::string::npos) << error;
  EXPECT_EQ(owner->regEvntKinds(), (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}));
  // The two cancelled, then the late one cancelled by its answer.
  EXPECT_TRUE(eventually([&] { return server.requestCount() >= asked + 2; }));
  server.releaseHeld();
  EXPECT_TRUE(eventually([&] { return server.requestCount() >= asked + 3; }));
  EXPECT_TRUE(eventually([&] { return tolva->registrar().pendingCancellations() == 0; }));
  EXPECT_EQ(tolva->verification().count(), 0u);
  // Events after the end reach no callback of the call.
  server.report(first, {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_OFFLINE))});
  server.report(app, {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_OFFLINE))});
  EXPECT_TRUE(eventually([&] { return owner->getResState() == WQT_OPSTATE_OFFLINE; }));
}

// A response that reports an error fails a strict handle list with the platform's text and
// hands nothing out; relaxed, the member is left out (a failed configuration registration)
// or kept without that registration (a failed move state), and the others come back.
TEST_F(RegistrationFailures, AResponseThatReportsAnErrorFailsOrLeavesItsMemberOut) {
  Resource *existing = registered(app);
  ASSERT_NE(existing, nullptr);
  const zv_resource_handle_t moving = addMover("mv"), plain = addApp("m1");
  const struct {
    const char *name, *refused;
    bool relax;
    const char *error;
    std::vector<const zv_resource_handle_t *> returned;
    std::vector<RegEvent_t> moverKinds, plainKinds;  // of the objects left in the model
  } cases[] = {
      {"strict, move state refused", MOVE_EXPRESSION, false, "3174-022", {}, {}, {}},
      {"strict, configuration refused", "ConfigChanged", false, "3174-022", {}, {}, {}},
      {"relaxed, move state refused", MOVE_EXPRESSION, true, "", {&app, &moving, &plain},
       {OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}, {OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}},
      // The move state is evaluated in a pass of its own: the member left out keeps it.
      {"relaxed, configuration refused", "ConfigChanged", true, "", {&app}, {OPSTATE_EVENT, MOVESTATE_EVENT},
       {OPSTATE_EVENT}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    server.refuseRegistrationsOf(c.refused, MC_ERR_UNKNOWN_RESOURCE);
    std::list<void *> list;
    const std::string error = registerList({moving, app, plain}, c.relax, list);
    EXPECT_TRUE(*c.error == '\0' ? error.empty() : error.find(c.error) != std::string::npos) << error;
    if (*c.error != '\0') {
      EXPECT_NE(error.find("refused by the test"), std::string::npos) << error;
    }
    std::vector<void *> expected;
    for (const zv_resource_handle_t *handle : c.returned) expected.push_back(tolva->findRsrcByRH(LISTMGDRSRC, handle));
    EXPECT_EQ(std::vector<void *>(list.begin(), list.end()), expected);
    EXPECT_EQ(kindsOf(moving), c.moverKinds);
    EXPECT_EQ(kindsOf(plain), c.plainKinds);
    EXPECT_EQ(tolva->verification().count(), 0u);
    EXPECT_TRUE(eventually([&] { return tolva->registrar().pendingCancellations() == 0; }));
    server.refuseRegistrationsOf(c.refused, 0);
    for (const zv_resource_handle_t *handle : {&moving, &plain})
      if (ResBase *made = tolva->findRsrcByRH(LISTMGDRSRC, handle)) made->deleteSelf();
  }
}

// Relaxed, an existing object that is not valid is passed over; a member being registered
// again (in LISTINVALID) is passed over either way and nothing is registered for it.
TEST_F(RegistrationFailures, AHandleListPassesOverInvalidObjectsAndMembersBeingRegisteredAgain) {
  Resource *existing = registered(app);
  ASSERT_NE(existing, nullptr);
  const zv_resource_handle_t retried = addApp("r1"), fresh = addApp("f1");
  auto *retry = new Resource(tolva->modelHost(), nullptr, nullptr, &retried, 0, info, RESOURCE, nullptr, true,
                             ORDEREDPOLICY, nullptr, nullptr);
  tolva->enqueue(LISTINVALID, retry);
  existing->setValid(false, false);
  const size_t requests = server.requestCount();
  std::list<void *> list;
  EXPECT_EQ(registerList({retried, app, fresh}, true, list), "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front(), tolva->findRsrcByRH(LISTMGDRSRC, &fresh));
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &retried), nullptr);
  EXPECT_EQ(retry->regEvntKinds(), std::vector<RegEvent_t>{});
  // One validation of the three handles, the fresh member's three registrations.
  EXPECT_EQ(server.requestCount(), requests + 4);

  list.clear();
  existing->setValid(true, false);
  EXPECT_EQ(registerList({retried, app}, false, list), "");
  EXPECT_EQ(std::vector<void *>(list.begin(), list.end()), std::vector<void *>{existing});
  tolva->directory().removeThis(LISTINVALID, retry);
  retry->deleteSelf();
}

}  // namespace
}  // namespace cluster_unit
