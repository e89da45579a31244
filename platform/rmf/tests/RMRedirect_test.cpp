// Three nodes of the sample resource manager in one process: a define on a node that is
// not the master is redirected there and answered from it; a redirection to a node that
// is down answers the node-down error; the daemon's request loop hands requests to the
// control point and stops on the subsystem controller's request.
#include <gtest/gtest.h>

#include <thread>

#include "platform/rmf/RMDaemon.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/testing/SampleRM.h"

namespace rmf_test {
namespace {

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint64_t node = 1; node <= 3; ++node) {
      nodes_.push_back(std::make_unique<SampleRmcp>(node, folder_.file("node" + std::to_string(node) + ".db"), 2));
      cluster_.add(nodes_.back().get());
      nodes_.back()->start();
    }
  }
  TempFolder folder_;
  RMLocalCluster cluster_;
  std::vector<std::unique_ptr<SampleRmcp>> nodes_;
};

TEST_F(RedirectTest, DefineRunsOnTheMasterAndAnswersTheClient) {
  RMRequest r = defineRequest("moved");
  r.client.uid = 77;
  std::vector<RMAnswer> answers = run(*nodes_[0], std::move(r));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0);
  // The row is in the master's registry only; the handle carries the master's node.
  EXPECT_EQ(run(*nodes_[1], request(RMRequestKind::EnumerateResources)).size(), 1u);
  EXPECT_TRUE(run(*nodes_[0], request(RMRequestKind::EnumerateResources)).empty());
  EXPECT_EQ(answers[0].handle.id[1], 2u);
  // The client travelled with the request.
  EXPECT_EQ(static_cast<SampleRccp *>(nodes_[1]->findRccp("Rmf.Sample"))->lastDefiner(), 77u);
}

TEST_F(RedirectTest, RedirectToANodeThatIsDownAnswersNodeDown) {
  cluster_.remove(2);
  std::vector<RMAnswer> answers = run(*nodes_[2], defineRequest("lost"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), RM_ERR_NODE_DOWN);
}

TEST(RequestLoop, HandsRequestsToTheControlPointAndStops) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("loop.db"));
  RMLocalRequestSource source;
  std::atomic<bool> initRan{false};
  struct InitDaemon : RMDaemon {
    using RMDaemon::RMDaemon;
    std::atomic<bool> *ran = nullptr;
    void mainInitThread(void *argument) override {
      static_cast<RMRmcp *>(argument)->start();
      ran->store(true);
    }
  };
  InitDaemon initDaemon("Rmf.SampleRM", 0x400000, 0x500000, "*:*=255", "*:*=255");
  initDaemon.ran = &initRan;
  initDaemon.setRequestSource(&source);
  initDaemon.startInitThread(&rmcp);
  int status = -1;
  std::thread loop([&] { status = initDaemon.handleSRC(0); });

  auto collector = std::make_shared<RMReplyCollector>();
  source.push(defineRequest("looped"), collector);
  ASSERT_TRUE(collector->waitComplete());
  EXPECT_EQ(collector->answers()[0].errorId(), 0);

  std::string reply;
  RMControlRequest status_request;
  status_request.kind = RMControlKind::Status;
  status_request.reply = [&](const std::string &text) { reply += text; };
  source.pushControl(std::move(status_request));
  RMControlRequest stop;
  stop.kind = RMControlKind::StopNormal;
  source.pushControl(std::move(stop));
  loop.join();
  initDaemon.joinInitThread();
  EXPECT_TRUE(initRan.load());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reply, "Rmf.SampleRM active\n");
  // A request after the stop is answered, not left waiting.
  auto late = std::make_shared<RMReplyCollector>();
  source.push(defineRequest("late"), late);
  ASSERT_TRUE(late->isComplete());
  EXPECT_EQ(late->answers()[0].errorId(), RM_ERR_RM_GONE);
}

TEST(RequestLoop, ExitNoRestartEndsTheLoopWith255) {
  RMDaemon daemon("Rmf.SampleRM", 0, 0, "", "");
  std::thread loop;
  int status = -1;
  loop = std::thread([&] { status = daemon.handleSRC(0); });
  daemon.exitNoRestart(255);
  loop.join();
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(daemon.isExiting());
}

}  // namespace
}  // namespace rmf_test
