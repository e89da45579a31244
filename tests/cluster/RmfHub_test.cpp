// The resource-manager framework through dorvd: a test resource manager on every node of a
// three-node cluster serves its class to clients with every kind of request, keeps its
// rows over a restart, reaches one committed version on every node with a versioned
// update, redirects defines to its master node, reaches no node across a partition and
// changes nothing on a side without quorum, and
// every failure of the platform (manager gone mid-request, class not served, node unknown
// or down, too many requests waiting) reaches the client as the framework's error answer,
// and a request waits for a manager that starts until it announces its class.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "platform/hubclient/FrameReader.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/UnixSocket.h"
#include "platform/hubclient/Wire.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMRequestCodec.h"
#include "tests/cluster/RmfCluster.h"

namespace rmf_cluster_test {
namespace {

using rmf_test::kName;
using rmf_test::kSize;
using rmf_test::request;
using rmf_test::resourceRequest;

bool same(const zv_resource_handle_t &a, const zv_resource_handle_t &b) { return cu_rsrcs_are_same_1(&a, &b) != 0; }

uint64_t versionOf(const RMAnswer &a) {
  EXPECT_EQ(a.errorId(), 0) << cu_get_errmsg_1(a.error.get());
  return a.output ? a.output->elements[0].value.u64 : 0;
}

TEST(RmfHub, ServesItsClassWithEveryKindOfRequest) {
  RmfCluster c;
  zv_resource_handle_t a = c.define("node1", "alpha", 5);
  zv_resource_handle_t b = c.define("node1", "beta");
  EXPECT_EQ(c.enumerate("node1").size(), 2u);
  std::vector<zv_resource_handle_t> selected = c.enumerate("node1", "Size = 7 && Name =~ 'b.*'");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_TRUE(same(selected[0], b));

  // Change, read back.
  RMRequest set = resourceRequest(RMRequestKind::SetAttributeValues, a);
  zv_value_t size{};
  size.u32 = 42;
  set.values.add(kSize, ZV_UINT32, size);
  RMAnswer changed = only(c.send("node1", set));
  EXPECT_EQ(changed.kind, RMAnswerKind::AttributeId);
  EXPECT_EQ(changed.errorId(), 0);
  RMRequest get = resourceRequest(RMRequestKind::GetAttributeValues, a);
  get.ids = {kName, kSize};
  std::vector<RMAnswer> read = c.send("node1", get);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_STREQ(read[0].values[0].value.text, "alpha");
  EXPECT_EQ(read[1].values[0].value.u32, 42u);

  // Resource action, online, and the class's own define check.
  RMRequest action = resourceRequest(RMRequestKind::InvokeAction, a);
  action.input.reset(RMMakeSdImm(2, {RMImmU32(9), RMImmText("hi")}));
  RMAnswer echoed = only(c.send("node1", action));
  ASSERT_NE(echoed.output, nullptr);
  EXPECT_EQ(echoed.output->elements[0].value.u32, 9u);
  EXPECT_STREQ(echoed.output->elements[1].value.text, "hi");
  EXPECT_EQ(only(c.send("node1", resourceRequest(RMRequestKind::Online, a))).errorId(), 0);
  EXPECT_EQ(only(c.send("node1", rmf_test::defineRequest("huge", 500))).errorId(), rmf_test::kSizeTooLarge);

  // A define on another node is redirected to the master, which keeps the row.
  zv_resource_handle_t redirected = c.define("node2", "gamma");
  ASSERT_EQ(c.enumerate("node1", "Name == \"gamma\"").size(), 1u);
  EXPECT_TRUE(same(c.enumerate("node1", "Name == \"gamma\"")[0], redirected));
  EXPECT_TRUE(c.enumerate("node2").empty());

  // The client the manager sees is the one of the connection, whatever the bytes say.
  RMRequest who = request(RMRequestKind::InvokeClassAction);
  who.actionId = CLIENT;
  who.client = {4242, 4343, 0, ""};
  RMAnswer client = only(c.send("node2", who));
  ASSERT_NE(client.output, nullptr);
  EXPECT_EQ(client.output->elements[0].value.u32, ::getuid());
  EXPECT_EQ(client.output->elements[1].value.u32, ::getgid());
  // Its node is the connection's, and a client that dorvd did not start has no program.
  EXPECT_EQ(client.output->elements[2].value.u64, std::stoull(c.cluster().nodeId("node1"), nullptr, 16));
  EXPECT_STREQ(client.output->elements[3].value.text, "");
  // A connection made under another group (where the test may change its group).
  constexpr gid_t kOtherGroup = 54321;
  if (::getegid() != kOtherGroup && ::setegid(kOtherGroup) == 0) {
    auto other = dorv_hub::HubClient::connectAsClient(c.cluster().socketPath(), "node1", "other-group");
    ASSERT_EQ(::setegid(::getgid()), 0);
    RMAnswer seen = only(RMHubRequester(*other).send("node2", who));
    ASSERT_NE(seen.output, nullptr);
    EXPECT_EQ(seen.output->elements[1].value.u32, kOtherGroup);
  }

  // The framework's own answer to a malformed select string, through the hub.
  RMRequest bad = request(RMRequestKind::EnumerateResources);
  bad.hasSelect = true;
  bad.select = "Name ==";
  EXPECT_EQ(only(c.send("node1", bad)).errorId(), RM_ERR_BAD_SELECT);

  RMRequest undefine = request(RMRequestKind::UndefineResources);
  undefine.handles = {a, b, redirected};
  std::vector<RMAnswer> gone = c.send("node1", undefine);
  ASSERT_EQ(gone.size(), 3u);
  for (const RMAnswer &g : gone) EXPECT_EQ(g.errorId(), 0);
  EXPECT_TRUE(c.enumerate("node1").empty());
}

TEST(RmfHub, RowsSurviveARestartAndAVersionedUpdateReachesOneVersionEverywhere) {
  RmfCluster c;
  zv_resource_handle_t kept = c.define("node1", "durable", 11);

  // One change buffer built on node1, applied and committed on every node.
  RMAnswer built = c.classAction("node1", BUILD_UPDATE, RMMakeSdImm(1, {RMImmText("replica")}));
  ASSERT_EQ(built.errorId(), 0) << cu_get_errmsg_1(built.error.get());
  ASSERT_NE(built.output, nullptr);
  std::vector<uint64_t> versions;
  for (const char *node : {"node1", "node2", "node3"}) {
    RMAnswer applied = c.classAction(node, APPLY_UPDATE, RMCopySd(built.output.get()).release());
    versions.push_back(versionOf(applied));
    EXPECT_EQ(c.enumerate(node, "Name == 'replica'").size(), 1u) << node;
  }
  EXPECT_GT(versions[0], 0u);
  EXPECT_EQ(versions[1], versions[0]);
  EXPECT_EQ(versions[2], versions[0]);

  // The manager of node1 dies; the one started again has the rows and the version.
  c.killManager("node1");
  ASSERT_TRUE(c.waitServed("node1", 2));
  std::vector<zv_resource_handle_t> rows = c.enumerate("node1", "Name == 'durable'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(same(rows[0], kept));
  RMRequest get = resourceRequest(RMRequestKind::GetAttributeValues, kept);
  get.ids = {kSize};
  EXPECT_EQ(only(c.send("node1", get)).values[0].value.u32, 11u);
  EXPECT_EQ(versionOf(c.classAction("node1", VERSION)), versions[0]);
  EXPECT_EQ(c.enumerate("node1", "Name == 'replica'").size(), 1u);
}

TEST(RmfHub, FailuresOfThePlatformAreTheFrameworksErrorAnswers) {
  RmfCluster c;
  // The manager dies while it holds a request.
  auto held = std::async(std::launch::async, [&] { return c.send("node2", [] {
                                                      RMRequest r = request(RMRequestKind::InvokeClassAction);
                                                      r.actionId = HOLD;
                                                      return r;
                                                    }()); });
  ASSERT_TRUE(c.cluster().waitUntil([&] { return c.logged(std::string("node2/rm: ") + HOLD_NOTE) == 1; }));
  c.killManager("node2");
  ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  RMAnswer lost = only(held.get());
  EXPECT_EQ(lost.kind, RMAnswerKind::Action);
  EXPECT_EQ(lost.errorId(), RM_ERR_RM_GONE);

  ASSERT_EQ(c.cluster().ctl({"kill-node", "node3"}).status, 0);
  struct Case {
    const char *what;
    std::string node;
    RMRequest request;
    int32_t errorId;
  };
  Case cases[] = {
      {"class not served", "node1", request(RMRequestKind::EnumerateResources, "Rmf.Nothing"), RM_ERR_CLASS_NOT_SERVED},
      {"unknown node", "node9", request(RMRequestKind::EnumerateResources), RM_ERR_NODE_LEFT},
      {"node down", "node3", request(RMRequestKind::EnumerateResources), RM_ERR_NODE_DOWN},
  };
  for (Case &k : cases) {
    RMAnswer a = only(c.send(k.node, k.request));
    EXPECT_EQ(a.kind, RMAnswerKind::Handle) << k.what;
    EXPECT_EQ(a.errorId(), k.errorId) << k.what;
  }

  // A define redirected to a master whose node is down.
  ASSERT_EQ(c.cluster().ctl({"kill-node", "node1"}).status, 0);
  ASSERT_TRUE(c.waitServed("node2", 2));
  EXPECT_EQ(only(c.send("node2", rmf_test::defineRequest("orphan"))).errorId(), RM_ERR_NODE_DOWN);
}

// While a node's manager starts and has not announced its class, a request for that class
// waits for the announcement instead of failing as not served; one for a class that no
// program of the node serves fails once they have all announced.
TEST(RmfHub, RequestsWaitForTheAnnouncementOfAStartingManager) {
  char dir[] = "/tmp/rmf-gate-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string gate = std::string(dir) + "/announce";
  {
    cluster_test::TestCluster c(1, std::string("* rm ") + RMF_TEST_MANAGER_PROGRAM + " --announce-when " + gate + "\n");
    RMHubRequester requester(c.hub());
    auto served = std::async(std::launch::async, [&] {
      RMRequest version = request(RMRequestKind::InvokeClassAction);
      version.actionId = VERSION;
      return requester.send("node1", version);
    });
    auto unserved = std::async(std::launch::async, [&] {
      return requester.send("node1", request(RMRequestKind::EnumerateResources, "Rmf.Nothing"));
    });
    const std::string waits = "waits for the programs of node1 to announce";
    ASSERT_TRUE(c.waitUntil([&] {
      const std::string log = cluster_test::readFile(c.home() + "/dorvd.log");
      return log.find(waits) != log.rfind(waits);
    }));
    EXPECT_EQ(served.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    std::ofstream(gate).put('\n');
    ASSERT_EQ(served.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(unserved.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(only(served.get()).errorId(), 0);
    EXPECT_EQ(only(unserved.get()).errorId(), RM_ERR_CLASS_NOT_SERVED);
  }
  ::unlink(gate.c_str());
  ::rmdir(dir);
}

TEST(RmfHub, RequestsAndRedirectionsDoNotCrossAPartition) {
  RmfCluster c;
  const zv_resource_handle_t kept = c.define("node1", "kept");
  ASSERT_EQ(c.cluster().ctl({"partition", "node1"}).status, 0);
  // The master, alone on its side, changes nothing once it learnt that it has no quorum.
  RMRequest resize = rmf_test::resourceRequest(RMRequestKind::SetAttributeValues, kept);
  zv_value_t size{};
  size.u32 = 5;
  resize.values.add(rmf_test::kSize, ZV_UINT32, size);
  EXPECT_TRUE(c.cluster().waitUntil([&] { return only(c.send("node1", resize)).errorId() == RM_ERR_NO_QUORUM; },
                                    std::chrono::seconds(20), std::chrono::milliseconds(200)));
  EXPECT_EQ(only(c.send("node1", rmf_test::defineRequest("alone"))).errorId(), RM_ERR_NO_QUORUM);
  RMRequest list = request(RMRequestKind::EnumerateResources);
  EXPECT_EQ(only(c.send("node2", list)).errorId(), RM_ERR_NODE_DOWN);
  EXPECT_EQ(c.enumerate("node1").size(), 1u);

  // node2's client reaches node2, whose define goes to the master on the other side.
  auto client = dorv_hub::HubClient::connectAsClient(c.cluster().socketPath(), "node2", "other-side");
  RMHubRequester sameSide(*client);
  EXPECT_TRUE(sameSide.send("node3", list).empty());
  EXPECT_EQ(only(sameSide.send("node2", rmf_test::defineRequest("across"))).errorId(), RM_ERR_NODE_DOWN);
}

// Reads frames of the connection until one with the tag arrives (or none within the bound).
std::optional<dorv_hub::Frame> frameOf(int fd, dorv_hub::FrameReader &reader, uint32_t tag) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    while (std::optional<dorv_hub::Frame> f = reader.next())
      if (f->tag == tag) return f;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    reader.feed(std::string_view(buf, static_cast<size_t>(n)));
  }
}

uint32_t errorCodeOf(const dorv_hub::Frame &f) {
  EXPECT_EQ(f.type, dorv_hub::TYPE_ERROR);
  return dorv_hub::WireReader(f.body).u32();
}

TEST(RmfHub, RequestsWaitingPerConnectionAreBoundedAndFailWhenTheManagerEnds) {
  using namespace dorv_hub;
  RmfCluster c(1);
  int fd = connectUnix(c.cluster().socketPath());
  FrameReader reader;
  writeAll(fd, encodeFrame({CHANNEL_SESSION, SESSION_HELLO, 1,
                            WireWriter().u16(ROLE_CLIENT).str("node1").str("flood").str("").take()}));
  ASSERT_TRUE(frameOf(fd, reader, 1));
  RMRequest hold = request(RMRequestKind::InvokeClassAction);
  hold.actionId = HOLD;
  std::string body = WireWriter().str("node1").str("Rmf.Sample").str(RMEncodeRequest(hold)).take();
  constexpr uint32_t kBound = 256;  // RmfService::MAX_OUTSTANDING
  std::string frames;
  for (uint32_t tag = 2; tag <= kBound + 2; ++tag) frames += encodeFrame({CHANNEL_RMF, dorv_rmf2v::RMF_REQUEST, tag, body});
  ASSERT_TRUE(writeAll(fd, frames));
  std::optional<Frame> refused = frameOf(fd, reader, kBound + 2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(errorCodeOf(*refused), ERROR_BUSY);

  c.killManager("node1");
  for (uint32_t tag = 2; tag < kBound + 2; ++tag) {
    std::optional<Frame> failed = frameOf(fd, reader, tag);
    ASSERT_TRUE(failed) << tag;
    EXPECT_EQ(errorCodeOf(*failed), ERROR_DAEMON_ENDED) << tag;
  }
  ::close(fd);
}

}  // namespace
}  // namespace rmf_cluster_test
