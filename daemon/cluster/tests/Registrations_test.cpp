// The event registrations against a fake WQT server in virtual time: of a managed resource
// (the ids kept in their order and the present state delivered before the call returns),
// of a selection and of a handle list; refusals, a registration never answered, and the
// registrations ending, answered, when the objects go, and freed when the session goes first.
#include "daemon/cluster/tests/RegistrationFixture.h"
#include "platform/wqt/WqtMessage.h"

namespace cluster_unit {
namespace {

TEST_F(Registrations, AManagedResourceKeepsItsIdsInOrderAndHasItsStateOnReturn) {
  ASSERT_NE(info, nullptr);
  Resource *resource = nullptr;
  bool gone = false;
  tolva->regRsrcEvnt("g", nullptr, &app, 1, ANYPOLICY, info, nullptr, resource, gone);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &app), resource);
  EXPECT_EQ(resource->regEvntKinds(), (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}));
  EXPECT_EQ(resource->getResState(), WQT_OPSTATE_ONLINE) << "the first delivery came before the return";
  EXPECT_STREQ(resource->rsrcName, "web");
  EXPECT_EQ(resource->getType(), WQT_TYPE_FLOATING);

  server.report(app, {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_OFFLINE))});
  EXPECT_TRUE(eventually([&] { return resource->getResState() == WQT_OPSTATE_OFFLINE; }));
}

TEST_F(Registrations, AClassWithMoveAndQuorumStateRegistersAllFourKindsInOrder) {
  const zv_resource_handle_t mover = server.addResource(
      "VEK.Mover", "node1",
      {attr("Name", WqtValue::of_text("mv")), attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FLOATING)),
       attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE)),
       attr("OpQuorumState", WqtValue::of_uint32(0))});
  ClassInfo *moving = nullptr;
  tolva->getRsrcClsAttr(MOVER_ID, moving, false);
  ASSERT_NE(moving, nullptr);
  ASSERT_TRUE(moving->getHasMoveState());
  Resource *resource = nullptr;
  bool gone = false;
  tolva->regRsrcEvnt("g", nullptr, &mover, 1, ANYPOLICY, moving, nullptr, resource, gone);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->regEvntKinds(),
            (std::vector<RegEvent_t>{OPSTATE_EVENT, MOVESTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}));
  EXPECT_EQ(tolva->verification().count(), 0u) << "three raised, three counted down";
}

TEST_F(Registrations, ASelectionMakesItsMembersAndTakesLaterMatches) {
  const zv_resource_handle_t first = addApp("c1"), second = addApp("c2");
  Resource *owner = registered(app);
  ASSERT_NE(owner, nullptr);
  const uint32_t verifying = tolva->verification().count();
  tolva->regRsrcListBySlct("Name =~ \"^c\"", "VEK.App", owner, false);
  EXPECT_EQ(tolva->verification().count(), verifying) << "raised once and counted down once";
  EXPECT_NE(owner->findMbrByRH(&first), nullptr);
  EXPECT_NE(owner->findMbrByRH(&second), nullptr);
  EXPECT_EQ(owner->findMbrByRH(&app), nullptr) << "web does not match";
  // The owner's own registrations are kept before the selection's.
  EXPECT_EQ(owner->regEvntKinds(), (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT, OPSTATE_EVENT,
                                                            CONFIGCHG_EVENT, RBOQ_EVENT}));
  const zv_resource_handle_t later = addApp("c3");
  EXPECT_TRUE(eventually([&] { return owner->findMbrByRH(&later) != nullptr; }));
}

TEST_F(Registrations, ASelectionOfNothingIsNoFailureAndStaysInForce) {
  Resource *owner = registered(app);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(raised([&] { tolva->regRsrcListBySlct("Name =~ \"^x\"", "VEK.App", owner, false); }), "");
  EXPECT_EQ(owner->regEvntKinds().size(), 6u);
  const zv_resource_handle_t later = addApp("x1");
  EXPECT_TRUE(eventually([&] { return owner->findMbrByRH(&later) != nullptr; }));
}

// A refused selection ends at once with its error, and the owner keeps what it had.
TEST_F(Registrations, ARefusedSelectionFailsAtOnceAndTheOwnerKeepsItsRegistrations) {
  Resource *owner = registered(app);
  ASSERT_NE(owner, nullptr);
  const struct {
    const char *select, *className, *error;
  } cases[] = {
      {"Name like", "VEK.App", "3174-022"},
      {"Colour == 1", "VEK.App", "3174-022"},
      {"Name =~ \"^c\"", "VEK.Nothing", "3174-020"},
      {"Name =~ \"^c\"", nullptr, "3174-020"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.select);
    const std::string error = raised([&] { tolva->regRsrcListBySlct(c.select, c.className, owner, false); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(owner->regEvntKinds(), (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}));
  }
  EXPECT_EQ(tolva->verification().count(), 0u) << "every raise was counted down";
  server.report(app, {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE))});
  EXPECT_TRUE(eventually([&] { return owner->getResState() == WQT_OPSTATE_ONLINE; }));
}

// A registration whose answer never comes ends the call at 30 s of virtual time with no
// object handed out; its late answer cancels it.
TEST_F(Registrations, ARegistrationNeverAnsweredEndsAtTheDeadline) {
  server.holdAnswersOf(dorv_wqt::WqtRequestKind::RegisterHandle);
  std::string error;
  Resource *resource = reinterpret_cast<Resource *>(1);
  // The handle's validation (answered) and the three registrations were asked.
  const size_t asked = server.requestCount() + 4;
  timeOut(
      [&] {
        error = raised([&] {
          bool gone = false;
          tolva->regRsrcEvnt("g", nullptr, &app, 1, ANYPOLICY, info, nullptr, resource, gone);
        });
      },
      30, [&] { return server.requestCount() >= asked; });
  EXPECT_NE(error.find("3174-019"), std::string::npos) << error;
  EXPECT_EQ(resource, nullptr);
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &app), nullptr);
  server.releaseHeld();
  // Each late answer cancels its registration: the three cancellations come, and are answered.
  EXPECT_TRUE(eventually([&] { return server.requestCount() >= asked + 3; }));
  EXPECT_TRUE(eventually([&] { return tolva->registrar().pendingCancellations() == 0; }));
  EXPECT_EQ(tolva->verification().count(), 0u);
  server.report(app, {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE))});
}

TEST_F(Registrations, AHandleListMakesTheNewMembersAfterTheExistingOnes) {
  Resource *existing = registered(app);
  ASSERT_NE(existing, nullptr);
  const zv_resource_handle_t first = addApp("m1"), second = addApp("m2");
  zv_resource_handle_t handles[] = {first, app, second};
  zv_array_t *members = cu_new_array_1(3);
  for (int i = 0; i < 3; ++i) members->elements[i].handle = &handles[i];
  std::list<void *> list;
  std::list<void *> *result = &list;
  tolva->regRsrcListByRH(members, result, RESOURCE, false, false);
  ASSERT_EQ(list.size(), 3u);
  auto at = [&](size_t i) { return static_cast<Resource *>(*std::next(list.begin(), static_cast<long>(i))); };
  EXPECT_EQ(at(0), existing);
  EXPECT_EQ(at(1), tolva->findRsrcByRH(LISTMGDRSRC, &first));
  EXPECT_EQ(at(2), tolva->findRsrcByRH(LISTMGDRSRC, &second));
  for (size_t i : {1, 2})
    EXPECT_EQ(at(i)->regEvntKinds(), (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}));
  EXPECT_EQ(tolva->verification().count(), 0u);

  // An existing object that is not valid is refused unless relaxed.
  existing->setValid(false, false);
  list.clear();
  const std::string error = raised([&] { tolva->regRsrcListByRH(members, result, RESOURCE, false, false); });
  EXPECT_NE(error.find("3174-151"), std::string::npos) << error;
  EXPECT_TRUE(list.empty());
  std::free(members);
}

// Counts its own end.
class CountedCallback : public RegistrationCallback {
 public:
  explicit CountedCallback(int &ended) : ended_(ended) {}
  ~CountedCallback() override { ++ended_; }
  void makeInert() override {}

 private:
  int &ended_;
};

TEST_F(Registrations, ACancellationUnansweredWhenTheSessionEndsFreesItsCallback) {
  int ended = 0;
  server.holdAnswersOf(dorv_wqt::WqtRequestKind::Unregister);
  const size_t asked = server.requestCount() + 1;
  tolva->registrar().unregister(EventRegistration{OPSTATE_EVENT, true, 77, std::make_shared<CountedCallback>(ended)});
  ASSERT_TRUE(eventually([&] { return server.requestCount() >= asked; }));
  EXPECT_EQ(tolva->registrar().pendingCancellations(), 1);
  EXPECT_EQ(ended, 0) << "kept until the cancellation is answered";
  session.reset();
  gpRMACSession = nullptr;
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(tolva->registrar().pendingCancellations(), 0);
}

}  // namespace
}  // namespace cluster_unit
