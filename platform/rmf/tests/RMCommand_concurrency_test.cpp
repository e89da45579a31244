// Requests on the framework's command threads at once: several control point calls run
// concurrently, and many clients' defines, sets, reads and undefines all get their
// answers, with the registry and the control points in step.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/rmf/testing/SampleRM.h"

namespace rmf_test {
namespace {

// Class action 5 waits until `needed` calls are inside it at the same time.
struct Barrier {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex` and only ever incremented, so a caller that wakes late still finds the
  // count high enough and passes.
  int inside = 0;
  int needed = 0;
};

// Sends every action other than 5 on to SampleRccp; action 5 turns "did the calls overlap" into an
// ordinary answer, with error 0 when they met and RM_ERR_RM_GONE when they did not.
class BarrierRccp : public SampleRccp {
 public:
  BarrierRccp(RMRmcp *rmcp, Barrier &barrier) : SampleRccp(rmcp, 0), barrier_(barrier) {}
  void invokeClassAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) override {
    if (actionId != 5) return SampleRccp::invokeClassAction(response, actionId, input);
    std::unique_lock<std::mutex> lock(barrier_.mutex);
    ++barrier_.inside;
    barrier_.changed.notify_all();
    // The wait releases the mutex, which lets the other calls in to be counted. Were calls run one
    // by one, the first would sit here with `inside` at 1, time out and answer with the error
    // instead of hanging the test.
    bool met = barrier_.changed.wait_for(lock, std::chrono::seconds(20),
                                         [this] { return barrier_.inside >= barrier_.needed; });
    lock.unlock();
    response->actionErrorResponse(met ? nullptr : RMCommonError(RM_ERR_RM_GONE).get());
    response->responseComplete();
  }

 private:
  Barrier &barrier_;
};

class BarrierRmcp : public SampleRmcp {
 public:
  BarrierRmcp(const std::string &file, Barrier &barrier) : SampleRmcp(1, file), barrier_(barrier) {}
  RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (className && std::strcmp(className, "Rmf.Sample") == 0) return new BarrierRccp(this, barrier_);
    return SampleRmcp::createRCCP(className, error);
  }

 private:
  Barrier &barrier_;
};

TEST(CommandThreads, ControlPointsRunConcurrently) {
  TempFolder folder;
  // Declared before `rmcp`, which keeps a reference to it, and so destroyed after it.
  Barrier barrier;
  barrier.needed = static_cast<int>(RMRmcp::COMMAND_THREADS);
  BarrierRmcp rmcp(folder.file("barrier.db"), barrier);
  rmcp.start();
  std::vector<std::shared_ptr<RMReplyCollector>> collectors;
  // All calls are submitted before any is waited for; waiting inside this loop would leave the
  // first call alone at the barrier.
  for (int i = 0; i < barrier.needed; ++i) {
    RMRequest r = request(RMRequestKind::InvokeClassAction);
    r.actionId = 5;
    collectors.push_back(std::make_shared<RMReplyCollector>());
    rmcp.submit(std::move(r), collectors.back());
  }
  for (auto &c : collectors) {
    ASSERT_TRUE(c->waitComplete());
    EXPECT_EQ(c->answers()[0].errorId(), 0) << "the calls did not run at the same time";
  }
}

TEST(CommandThreads, ManyClientsAtOnceAllGetTheirAnswers) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("many.db"));
  rmcp.start();
  constexpr int kClients = 6;
  constexpr int kRounds = 15;
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  for (int c = 0; c < kClients; ++c) {
    // `c` is captured by value because the loop goes on changing it; the locals captured by
    // reference stay alive until the joins below.
    clients.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        std::string name = "r" + std::to_string(c) + "_" + std::to_string(round);
        std::vector<RMAnswer> defined = run(rmcp, defineRequest(name.c_str(), round));
        if (defined.size() != 1 || defined[0].errorId() != 0) {
          ++failures;
          continue;
        }
        zv_resource_handle_t h = defined[0].handle;
        RMRequest set = resourceRequest(RMRequestKind::SetAttributeValues, h);
        zv_value_t v{};
        v.u32 = static_cast<uint32_t>(round + 1);
        set.values.add(kSize, ZV_UINT32, v);
        run(rmcp, std::move(set));
        RMRequest get = resourceRequest(RMRequestKind::GetAttributeValues, h);
        get.ids = {kSize};
        std::vector<RMAnswer> read = run(rmcp, std::move(get));
        // The set's own answer is not looked at; a set that failed or was lost shows here as a
        // value other than `round + 1`.
        if (read.size() != 1 || read[0].values.empty() || read[0].values[0].value.u32 != v.u32) ++failures;
        if (round % 3 == 0) {
          RMRequest undefine = request(RMRequestKind::UndefineResources);
          undefine.handles = {h};
          run(rmcp, std::move(undefine));
        }
      }
    });
  }
  for (auto &t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Rounds divisible by 3 were undefined, and the division rounds their number up: (15 + 2) / 3 =
  // 5 (rounds 0, 3, 6, 9, 12), leaving 6 * (15 - 5) = 60.
  const size_t kept = kClients * (kRounds - (kRounds + 2) / 3);
  EXPECT_EQ(run(rmcp, request(RMRequestKind::EnumerateResources)).size(), kept);
  // Counted at the class object itself, so a control point left behind by an undefine shows even
  // if the enumerate request's answer is right.
  uint32_t rcps = rmcp.findRccp("Rmf.Sample")->enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr);
  EXPECT_EQ(rcps, kept);
}

}  // namespace
}  // namespace rmf_test
