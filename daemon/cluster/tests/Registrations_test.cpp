// The event registrations of a managed resource against a fake WQT server in virtual
// time: the ids kept in their order and the present state delivered before the call
// returns; the registrations end, answered, when the object goes.
#include "daemon/cluster/tests/ClusterFixture.h"
#include "daemon/model/Resource.h"

namespace cluster_unit {
namespace {

class Registrations : public ClusterFixture {
 protected:
  Registrations() {
    app = server.addResource("VEK.App", "node1",
                             {attr("Name", WqtValue::of_text("web")), attr("ResourceType", WqtValue::of_uint32(1)),
                              attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE)),
                              attr("OpQuorumState", WqtValue::of_uint32(0))});
    start();
    readClasses();
    info = tolva->getClsInfo(APP_ID);
    ClassInfo *asked = nullptr;
    tolva->getRsrcClsAttr(APP_ID, asked, false);
  }
  ~Registrations() override {
    for (ResBase *object : tolva->snapshot(LISTMGDRSRC)) object->deleteSelf();
    // Every cancellation is answered (and its callback released) before the session goes.
    server.holdAnswers(false);
    server.releaseHeld();
    EXPECT_TRUE(eventually([&] { return tolva->registrar().pendingCancellations() == 0; }));
  }

  zv_resource_handle_t app{};
  ClassInfo *info = nullptr;
};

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

}  // namespace
}  // namespace cluster_unit
