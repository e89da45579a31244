// The engine's orders through the queue: checked, sent in command groups on a WQT session
// over a test link, refusals handed back with what the engine makes of them, and orders an
// inline sequence leaves collected by the queue thread.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/testing/TestKinds.h"
#include "daemon/support/DaemonGlobals.h"
#include "platform/wqt/RMACSessionV1.h"

namespace {

// A WQT link that answers every request at once, and counts them.
class AnsweringLink : public dorv_wqt::WqtTransport {
 public:
  explicit AnsweringLink(std::atomic<int> &sent) : sent_(sent) {}
  void start(dorv_wqt::WqtTransportSink &sink) override { sink_ = &sink; }
  void send(uint64_t tag, const dorv_wqt::WqtRequest &) override {
    sent_.fetch_add(1);
    dorv_wqt::WqtAnswer answer;
    answer.items.emplace_back();
    sink_->answer(tag, std::move(answer));
  }
  void stop() override {}

 private:
  std::atomic<int> &sent_;
  dorv_wqt::WqtTransportSink *sink_ = nullptr;
};

// Counts the answers a completed group hands on.
class CountedAnswers : public RMACResetCallbackV1 {
 public:
  int handleCallback(RMACResponseBaseV1 *) override {
    count.fetch_add(1);
    return 0;
  }
  std::atomic<int> count{0};
};

// A target that accepts its orders and adds a reset to the group for each, or refuses
// them back to the engine as the base check does.
class OrderTarget : public TestGroup {
 public:
  explicit OrderTarget(bool accepts) : TestGroup("orders"), accepts_(accepts) {}
  bool isActionValid(Action *action) override {
    if (accepts_) return true;
    KarvArgs args;
    args.a = karvInt(INVALID_RESOURCE_RC);
    args.b = karvPtr(action);
    gpKARVQ->invokeKARV(REJECT_ACTION, false, args);
    return false;
  }
  void doKARVAction(Action *action, RMACSessionV1 *session, RMACCommandGroupV1 *group) override {
    delete reinterpret_cast<TestOrder *>(action);
    RMACResetRequestV1 reset(rsrcHndl, nullptr);
    EXPECT_EQ(session->submitRequest(group->getIndex(), &reset, &answers_), 0);
    std::lock_guard<std::mutex> guard(lock_);
    groups_[group->getIndex()] = group->numberOfCommands();
  }
  // The commands of each group the orders went into, in the order the groups were made.
  std::vector<uint32_t> groupSizes() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<uint32_t> sizes;
    for (const auto &[index, count] : groups_) sizes.push_back(count);
    return sizes;
  }
  // Answers handed on once their group completed.
  int answered() const { return answers_.count.load(); }

 private:
  const bool accepts_;
  CountedAnswers answers_;
  std::mutex lock_;
  std::map<uint32_t, uint32_t> groups_;
};

class EngineOrders : public ::testing::Test {
 protected:
  EngineOrders() {
    session.startDispatchThread();
    gpRMACSession = &session;
  }
  ~EngineOrders() override { gpRMACSession = nullptr; }

  static std::list<void *> ordersFor(ResBase *target, int count) {
    std::list<void *> orders;
    for (int i = 0; i < count; ++i) orders.push_back(new TestOrder{target});
    return orders;
  }

  // The targets outlive the session, whose dispatch thread hands them their answers.
  std::atomic<int> sent{0};
  OrderTarget accepting{true}, refusing{false};
  std::vector<std::unique_ptr<OrderTarget>> targets;
  RMACSessionV1 session{std::make_unique<AnsweringLink>(sent)};
  ServedQueue served;
};

TEST_F(EngineOrders, AreSentInGroupsOfAtMost65535AndRefusalsGoBackToTheEngine) {
  const struct {
    const char *what;
    int valid, refused, reactions;
    std::vector<uint32_t> groups;
    int rejected;
  } cases[] = {
      {"65536 valid orders", 65536, 0, 0, {65535, 1}, 0},
      {"every order refused", 0, 3, 0, {}, 3},
      {"a refusal whose engine reaction makes orders", 1, 1, 2, {3}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    OrderTarget &target = *targets.emplace_back(std::make_unique<OrderTarget>(true));
    const int sentBefore = sent.load();
    int rejectedBefore, endsBefore;
    {
      std::lock_guard<std::mutex> guard(served.log->lock);
      served.log->reactions = ordersFor(&target, c.reactions);
      rejectedBefore = served.log->rejected;
      endsBefore = served.log->ends;
    }
    std::list<void *> orders = ordersFor(&target, c.valid);
    orders.splice(orders.end(), ordersFor(&refusing, c.refused));
    served.queue.processActions(orders);
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(target.groupSizes(), c.groups);
    const int commands = c.valid + c.reactions;
    EXPECT_TRUE(waitFor([&] { return sent.load() - sentBefore == commands && target.answered() == commands; }));
    std::lock_guard<std::mutex> guard(served.log->lock);
    EXPECT_EQ(served.log->rejected - rejectedBefore, c.rejected);
    // A refusal opened a sequence, which the same call ended.
    EXPECT_EQ(served.log->ends - endsBefore, c.refused > 0 ? 1 : 0);
  }
}

TEST_F(EngineOrders, OrdersAnInlineSequenceLeavesAreCollectedWithoutFurtherWork) {
  {
    std::lock_guard<std::mutex> guard(served.log->lock);
    served.log->orders = ordersFor(&accepting, 2);
  }
  EXPECT_EQ(served.queue.invokeKARV(LOCK_TREES, true), RC_OK);
  ASSERT_TRUE(waitFor([&] { return sent.load() == 2 && accepting.answered() == 2; }));
  EXPECT_EQ(accepting.groupSizes(), std::vector<uint32_t>{2});
  std::lock_guard<std::mutex> guard(served.log->lock);
  EXPECT_EQ(served.log->begins, 2) << "the inline sequence, then the queue thread's own";
}

}  // namespace
