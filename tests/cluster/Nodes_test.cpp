// Node names and addresses of simulated clusters: the hosts file dorvd writes in each home,
// the names a node's program resolves through the system resolver, dorvctl's refusal of
// names that resolve to no node, and WQT sessions opened to a node by name or address.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/hubclient/ClusterHosts.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using cluster_test::readFile;
using cluster_test::TestCluster;

TEST(Nodes, EachClusterHasItsOwnHostsFileAndDorvctlRefusesNamesThatDoNotResolve) {
  const std::string machineHosts = readFile("/etc/hosts");
  TestCluster first(3, "", {"--outside-node", "alpha"});
  TestCluster second(2, "", {"--outside-node", "beta"});
  EXPECT_EQ(readFile(first.home() + "/hosts"), "127.0.0.1 node1\n127.0.0.2 node2\n127.0.0.3 node3\n127.0.0.4 alpha\n");
  EXPECT_EQ(readFile(second.home() + "/hosts"), "127.0.0.1 node1\n127.0.0.2 node2\n127.0.0.3 beta\n");
  EXPECT_EQ(readFile("/etc/hosts"), machineHosts);

  struct Case {
    const TestCluster &cluster;
    std::string node;
    bool resolves;
  } cases[] = {
      {first, "alpha", true},  {first, "127.0.0.4", true}, {first, "127.0.0.2", true},
      {first, "beta", false},  {first, "127.0.0.5", false}, {first, "node4", false},
      {second, "beta", true},  {second, "127.0.0.3", true}, {second, "alpha", false},
  };
  for (const Case &c : cases) {
    cluster_test::CommandResult r = c.cluster.ctl({"nodes", "--node", c.node});
    EXPECT_EQ(r.status == 0, c.resolves) << c.node << ": " << r.err;
    if (!c.resolves) {
      EXPECT_NE(r.err.find("'" + c.node + "' resolves to no node"), std::string::npos) << r.err;
    }
  }
}

TEST(Nodes, ProgramsOfANodeResolveThePeersNamesThroughTheSystemResolver) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "dorvd preloads no NSS wrapper into ThreadSanitizer programs";
#endif
  TestCluster cluster(3, std::string("node2 resolver ") + NODES_RESOLVER_PROGRAM + " node1 node3 lone node9\n",
                      {"--outside-node", "lone"});
  ASSERT_TRUE(cluster.waitUntil([&] { return cluster.daemon("node2", "resolver").state == "down"; }));
  EXPECT_EQ(readFile(cluster.home() + "/nodes/node2/resolver.out"),
            "node1 127.0.0.1 node1\n"
            "node3 127.0.0.3 node3\n"
            "lone 127.0.0.4 lone\n"
            "node9 unresolved\n");
}

// A WQT session of a program of the cluster in `home` (its hosts file found through
// DORV_HOME) to a node named or addressed.
class NodeSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(dorv_hub::HUB_SOCKET_ENV);
    ::setenv(dorv_hub::HOME_ENV, cluster_.home().c_str(), 1);
    dorv_wqt::installWqtTransportFactory(dorv_wqt::wqtHubTransportFactory("nodes-test"));
  }
  void TearDown() override {
    dorv_wqt::installWqtTransportFactory(nullptr);
    ::unsetenv(dorv_hub::HOME_ENV);
  }

  TestCluster cluster_{3, ""};
};

// The quorum state of the peer domain as the node that a session reaches sees it.
uint64_t quorumSeenBy(const char *host) {
  wqt_test::EventRecorder events;  // outlives the session: its registration ends with it
  RMACSessionV1 session(RMAC_TRACE_LEVEL_FYI, host, 0, MC_SESSION_OPTS_LOCAL_SCOPE | MC_SESSION_OPTS_IP_AUTHENTICATION);
  session.startDispatchThread();
  char *name = const_cast<char *>("Name");
  RMACEventRegSelectRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, "VEK.PeerDomain", "", &name, 1,
                                  "OpQuorumState!=OpQuorumState@P", nullptr, &events);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> answered;
  EXPECT_EQ(session.submitRequest(&reg, &answered), 0) << host;
  const auto seen = events.waitFor(1);
  return seen.empty() ? ~0ull : seen[0].numbers.at("OpQuorumState");
}

TEST_F(NodeSessions, ASessionByNameOrAddressStartsItsRequestsOnThatNode) {
  ASSERT_EQ(cluster_.ctl({"partition", "node1"}).status, 0);
  ASSERT_TRUE(cluster_.waitUntil([&] { return quorumSeenBy("127.0.0.1") == 2; }));  // NO_QUORUM alone
  EXPECT_EQ(quorumSeenBy("node1"), 2u);
  EXPECT_EQ(quorumSeenBy("127.0.0.3"), 0u);  // HAS_QUORUM: two of three
  EXPECT_EQ(quorumSeenBy("node2"), 0u);
}

// Records the error of a class action's answer, as the daemon's callbacks do.
class ActionError : public RMACClassActionCallbackV1 {
 public:
  uint32_t errnum = ~0u;
  int handleCallback(RMACResponseBaseV1 *response) override {
    const mc_class_action_rsp_t *r = static_cast<RMACClassActionResponseV1 *>(response)->getClassAction();
    errnum = r ? r->mc_error.mc_errnum : ~0u;
    return 0;
  }
};

TEST_F(NodeSessions, AHostThatResolvesToNoNodeOfTheClusterIsRefused) {
  for (const char *host : {"127.0.0.4", "10.1.2.3", "node4", "localhost", "node1.example"}) {
    RMACSessionV1 session(RMAC_TRACE_LEVEL_FYI, host, 0, MC_SESSION_OPTS_LOCAL_SCOPE | MC_SESSION_OPTS_IP_AUTHENTICATION);
    RMACInvokeClassActionRequestV1 request("VEK.PeerNode", "Anything", 0, 0, 0);
    ActionError callback;
    EXPECT_EQ(session.submitRequest(&request, &callback), static_cast<int>(MC_ERR_SESSION_LOST)) << host;
    EXPECT_EQ(callback.errnum, static_cast<uint32_t>(MC_ERR_SESSION_LOST)) << host;
  }
}

}  // namespace
