// Objects released while their events arrive: a managed resource and a selecting
// equivalency go on the test's thread while the dispatch thread hands their callbacks one
// change after another. No event reaches an object once it gave its registrations up, and every
// cancellation is answered (run under the thread sanitizer too).
#include <atomic>
#include <thread>

#include "daemon/cluster/tests/RegistrationFixture.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/Equivalency.h"

namespace cluster_unit {
namespace {

class ReleasedWhileWatched : public Registrations {
 protected:
  // The members the equivalencies let go were retired: they go too.
  ~ReleasedWhileWatched() override { undefineModel(*tolva, nullptr); }
  // Reports state changes of `handles`, one round after another, until stopChanges.
  void changeUntilStopped(std::vector<zv_resource_handle_t> handles) {
    reporter = std::thread([this, handles] {
      for (uint32_t i = 0; !stop; ++i) {
        for (const zv_resource_handle_t &handle : handles)
          server.report(handle, {attr("OpState", WqtValue::of_uint32(i % 2 == 0 ? WQT_OPSTATE_ONLINE
                                                                                : WQT_OPSTATE_OFFLINE))});
        ++reports;
      }
    });
  }
  void stopChanges() {
    stop = true;
    reporter.join();
  }

  std::thread reporter;
  std::atomic<bool> stop{false};
  std::atomic<int> reports{0};
};

// Each round, a managed resource and an equivalency selecting the changing resources go
// while the changes go on: the resource by its deletion, the equivalency by its undefine.
TEST_F(ReleasedWhileWatched, AResourceAndAnEquivalencyGoWhileTheirEventsArrive) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const zv_resource_handle_t member = addApp("c" + std::to_string(round));
    Resource *resource = registered(app);
    ASSERT_NE(resource, nullptr);
    auto *equivalency = new Equivalency(tolva->modelHost(), nullptr, "cs", "VEK.App", "Name =~ \"^c\"", ANY, 1,
                                        nullptr, nullptr);
    tolva->regRsrcListBySlct("Name =~ \"^c\"", "VEK.App", equivalency, false);
    reports = 0;
    stop = false;
    changeUntilStopped({app, member});
    ASSERT_TRUE(eventually([&] { return reports >= 3; }));
    resource->deleteSelf();
    equivalency->objUnDef(false);
    const int released = reports;
    EXPECT_TRUE(eventually([&] { return reports >= released + 3; })) << "the changes go on, reaching nothing";
    stopChanges();
    EXPECT_TRUE(eventually([&] { return tolva->registrar().pendingCancellations() == 0; }));
    EXPECT_TRUE(eventually([&] { return tolva->findRsrcByRH(LISTMGDRSRC, &app) == nullptr; }));
  }
}

}  // namespace
}  // namespace cluster_unit
