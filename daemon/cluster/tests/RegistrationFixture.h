#pragma once
// The fixture of the registration tests: a floating VEK.App resource "web" on node1 that
// the server reports, and its class's information as the daemon has it.
#include <string>

#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/model/Resource.h"

namespace cluster_unit {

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

  Resource *registered(const zv_resource_handle_t &handle) {
    Resource *resource = nullptr;
    bool gone = false;
    tolva->regRsrcEvnt("g", nullptr, &handle, 1, ANYPOLICY, info, nullptr, resource, gone);
    return resource;
  }
  zv_resource_handle_t addApp(const std::string &name, uint32_t opState = WQT_OPSTATE_OFFLINE) {
    return server.addResource("VEK.App", "node1",
                              {attr("Name", WqtValue::of_text(name)), attr("ResourceType", WqtValue::of_uint32(1)),
                               attr("OpState", WqtValue::of_uint32(opState)),
                               attr("OpQuorumState", WqtValue::of_uint32(0))});
  }

  zv_resource_handle_t app{};
  ClassInfo *info = nullptr;
};

}  // namespace cluster_unit
