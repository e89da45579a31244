// Requests of the hub's resource-manager channel: answered on the channel under their id
// with the client the hub names, malformed bytes answered with an error, and a redirect
// sent to the hub as a forward.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMRequestCodec.h"
#include "platform/rmf/testing/SampleRM.h"

namespace rmf_test {
namespace {

// A link whose incoming frames the test pushes and whose sent frames it reads.
class MemoryLink : public RMHubLink {
 public:
  void push(RMHubFrame frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    in_.push_back(std::move(frame));
    changed_.notify_all();
  }
  // Ends the input without dropping it: frames already pushed are still handed out before next()
  // reports the end.
  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Blocks until there is a frame or the link has ended. An empty result therefore means that the
  // link ended and its queue is drained.
  std::optional<RMHubFrame> next() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ended_ || !in_.empty(); });
    if (in_.empty()) return std::nullopt;
    RMHubFrame frame = std::move(in_.front());
    in_.pop_front();
    return frame;
  }
  void send(RMHubFrame frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(std::move(frame));
    // Readers of both queues wait on the same condition variable, so all are woken and each checks
    // its own condition.
    changed_.notify_all();
  }
  // Waits for the sent frames until one of the type arrived; answers them all so far.
  std::vector<RMHubFrame> sentUntil(uint32_t type) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout is not reported: the frames so far are returned, and the caller's size check fails
    // instead of the test hanging.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (auto &f : out_) {
        if (f.type == type) return true;
      }
      return false;
    });
    std::vector<RMHubFrame> sent(out_.begin(), out_.end());
    // Emptied so that the next call sees only frames sent after this one.
    out_.clear();
    return sent;
  }

 private:
  // Guards both queues and the end flag, which the test and the service touch from different
  // threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RMHubFrame> in_;
  std::deque<RMHubFrame> out_;
  bool ended_ = false;
};

RMHubFrame requestFrame(uint32_t id, uid_t uid, gid_t gid, const std::string &bytes) {
  dorv_hub::WireWriter w;
  // The header carries the id and the client's uid and gid ahead of the encoded request, so the
  // identity stands apart from what the request bytes claim.
  w.u32(id).u32(uid).u32(gid).u64(0).str("");
  return {RMF_REQUEST, w.take() + bytes};
}

// Frames sent back start with the request id in four bytes, so the encoded answer begins at offset
// 4.
uint32_t idOf(const RMHubFrame &frame) {
  dorv_hub::WireReader r(std::string_view(frame.body).substr(0, 4));
  return r.u32();
}

class HubChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { rmcp_.start(); }
  void TearDown() override {
    // The link must end before the join, because the service's reader may be blocked in next() and
    // would never finish.
    link_.end();
    service_.join();
  }
  TempFolder folder_;
  SampleRmcp rmcp_{1, folder_.file("hub.db"), 0};
  MemoryLink link_;
  // Declared last because it holds references to the link and the control point, which must be
  // constructed before it and outlive it.
  RMHubService service_{link_, rmcp_};
};

TEST_F(HubChannelTest, RequestsAreAnsweredUnderTheirIdWithTheHubsClient) {
  service_.start();
  RMRequest r = defineRequest("through-hub");
  r.client.uid = 0;  // what the client claims is not taken
  // The encoded request says uid 0 and the header says 555; the definer recorded below must be
  // 555.
  link_.push(requestFrame(41, 555, 66, RMEncodeRequest(r)));
  std::vector<RMHubFrame> sent = link_.sentUntil(RMF_COMPLETE);
  // One answer frame, then the completion frame, both under id 41.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, RMF_ANSWER);
  EXPECT_EQ(idOf(sent[0]), 41u);
  RMAnswer answer = RMDecodeAnswer(std::string_view(sent[0].body).substr(4));
  EXPECT_EQ(answer.errorId(), 0);
  EXPECT_EQ(idOf(sent[1]), 41u);
  EXPECT_EQ(static_cast<SampleRccp *>(rmcp_.findRccp("Rmf.Sample"))->lastDefiner(), 555u);

  // The hex escape ends at the g, so the body is byte 1 followed by plain text. Undecodable input
  // still gets an answer and a completion, so the sender is not left waiting.
  link_.push(requestFrame(42, 1, 1, "\x01garbage"));
  sent = link_.sentUntil(RMF_COMPLETE);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(RMDecodeAnswer(std::string_view(sent[0].body).substr(4)).errorId(), RM_ERR_NOT_SUPPORTED);
}

TEST(HubChannelRedirect, ARedirectGoesToTheHubAsAForward) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("fwd.db"), 2);  // defines belong to node 2
  rmcp.start();
  MemoryLink link;
  RMHubService service(link, rmcp);
  service.start();
  link.push(requestFrame(7, 10, 10, RMEncodeRequest(defineRequest("elsewhere"))));
  std::vector<RMHubFrame> sent = link.sentUntil(RMF_FORWARD);
  // The forward is the only frame: no answer or completion may go out first, as the request is not
  // finished here.
  ASSERT_EQ(sent.size(), 1u);
  // Four bytes of request id and eight of target node make up the 12-byte header; the encoded
  // request follows it.
  dorv_hub::WireReader header(std::string_view(sent[0].body).substr(0, 12));
  EXPECT_EQ(header.u32(), 7u);
  EXPECT_EQ(header.u64(), 2u);
  RMRequest forwarded = RMDecodeRequest(std::string_view(sent[0].body).substr(12));
  EXPECT_EQ(forwarded.kind, RMRequestKind::DefineResource);
  // The identity from the incoming header travels inside the forwarded request, and the redirect
  // counts as one hop.
  EXPECT_EQ(forwarded.client.uid, 10u);
  EXPECT_EQ(forwarded.hops, 1u);
  link.end();
  service.join();
}

// Codes from the hub are translated, so clients see the same error ids whether a failure arose in
// the hub or in the framework.
TEST(HubChannelErrors, HubCodesMapToThePlatformsErrors) {
  EXPECT_EQ(RMErrorOfHubCode(dorv_hub::ERROR_UNKNOWN_NODE), RM_ERR_NODE_LEFT);
  EXPECT_EQ(RMErrorOfHubCode(dorv_hub::ERROR_UNKNOWN_DAEMON), RM_ERR_CLASS_NOT_SERVED);
  EXPECT_EQ(RMErrorOfHubCode(dorv_hub::ERROR_DAEMON_ENDED), RM_ERR_RM_GONE);
  EXPECT_EQ(RMErrorOfHubCode(dorv_hub::ERROR_NOT_READY), RM_ERR_RM_NOT_READY);
}

}  // namespace
}  // namespace rmf_test
