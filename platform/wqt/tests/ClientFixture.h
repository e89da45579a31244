#pragma once
// A session over the fake server with its dispatch thread, and a bounded wait for what the
// dispatch thread does.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/testing/FakeWqtServer.h"

namespace dorv_wqt {

// Counts what other threads report and waits, with a bound, until enough arrived.
class Tally {
 public:
  void add() {
    std::lock_guard<std::mutex> lock(lock_);
    ++count_;
    changed_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    addTestClasses(server);
    r1 = server.addResource("VEK.Test", "node1", {textAttr("Name", "r1"), textAttr("Group", "a"), uintAttr("OpState", 2)});
    r2 = server.addResource("VEK.Test", "node2", {textAttr("Name", "r2"), textAttr("Group", "a"), uintAttr("OpState", 2)});
    session = std::make_unique<RMACSessionV1>(server.connect());
  }
  void TearDown() override { stop(); }
  void dispatch() {
    dispatcher = std::thread([this] { session->dispatchAndStay(); });
  }
  void stop() {
    session.reset();
    if (dispatcher.joinable()) dispatcher.join();
  }
  // A round trip through the dispatch thread: everything queued before it has run.
  void sync() {
    struct Done : RMACCompletionCallbackV1 {
      Tally *tally;
      int handleCallback(RMACResponseBaseV1 *r) override {
        RMACCompletionCallbackV1::handleCallback(r);
        tally->add();
        return 0;
      }
    };
    Tally tally;
    auto *done = new Done;
    done->tally = &tally;
    auto group = std::make_unique<RMACCommandGroupV1>(session.get(), MC_CMD_GRP_OPTS_NONE);
    ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), done));
    ASSERT_TRUE(tally.waitFor(1));
    group.reset();  // waits until the completion callback has returned
    delete done;
  }

  FakeWqtServer server;
  zv_resource_handle_t r1{}, r2{};
  std::unique_ptr<RMACSessionV1> session;
  std::thread dispatcher;
};

}  // namespace dorv_wqt
