// Askers on several threads against the WQT dispatch thread: concurrent member-class
// questions land once in the class information, and answers racing a time-out are either
// taken or dropped, never applied to a bundle nobody waits on.
#include <atomic>
#include <thread>
#include <vector>

#include "daemon/cluster/testing/ClusterFixture.h"

namespace cluster_unit {
namespace {

class ClusterReading : public ClusterFixture {
 protected:
  void SetUp() override {
    app = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("a"))});
    start();
    readClasses();
  }
  zv_resource_handle_t app{};
};

TEST_F(ClusterReading, ConcurrentQuestionsAboutOneClassAgree) {
  std::vector<std::thread> askers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        const std::string message = raised([&] {
          ClassInfo *info = nullptr;
          tolva->getRsrcClsAttr(APP_ID, info, true);
          bool gone = true;
          tolva->validateRsrcRH(&app, 1, false, gone);
          if (gone) throw std::runtime_error("gone");
        });
        if (!message.empty()) ++failures;
      }
    });
  }
  for (int n = 1; n <= 3; ++n) addNode(n);  // events for nobody: the dispatch thread stays busy
  for (std::thread &t : askers) t.join();
  EXPECT_EQ(failures.load(), 0);
  ClassInfo *info = tolva->getClsInfo(APP_ID);
  EXPECT_TRUE(info->clsAttrAvail());
  uint32_t count = 0;
  char **names = nullptr;
  info->getAttrName(count, names);
  EXPECT_EQ(count, 3u);
}

TEST_F(ClusterReading, AnswersRacingATimeOutAreTakenOrDropped) {
  int timedOut = 0;
  for (int round = 0; round < 20; ++round) {
    server.holdAnswers(true);
    std::string message;
    std::thread asker([&] {
      bool gone = false;
      message = raised([&] { tolva->validateRsrcRH(&app, 1, false, gone); });
    });
    ASSERT_TRUE(clock.waitForWaiters(1, std::chrono::seconds(20)));
    // The answer and the deadline arrive together.
    std::thread releaser([&] { server.releaseHeld(); });
    clock.advance(std::chrono::seconds(31));
    releaser.join();
    asker.join();
    server.holdAnswers(false);
    if (!message.empty()) {
      EXPECT_NE(message.find("3174-019"), std::string::npos) << message;
      ++timedOut;
    }
  }
  // Whatever each round did, the session still answers.
  bool gone = true;
  EXPECT_EQ(raised([&] { tolva->validateRsrcRH(&app, 1, false, gone); }), "");
  EXPECT_FALSE(gone);
  RecordProperty("timedOut", timedOut);
}

}  // namespace
}  // namespace cluster_unit
