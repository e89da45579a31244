// The subsystem controller through dorvd: requests to a daemon's request loop, the restart
// policy, and node stop, kill and start.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

// Sends one request to the named daemon through the hub's control channel and returns its answer.
// The fields must be written in this order, because the wire carries them one after another.
// Callers vary the kind, the code and the text, while the two numbers after the code stay 0. A
// daemon that cannot answer shows as a HubError thrown from here, which several tests below rely
// on.
Reply daemonRequest(TestCluster &c, const std::string &node, const std::string &daemon, uint8_t kind,
                    uint16_t code = 0, const std::string &text = "") {
  return c.hub().request(CHANNEL_CONTROL, CONTROL_DAEMON_REQUEST,
                         WireWriter().str(node).str(daemon).u8(kind).u16(code).u16(0).u16(0).str(text).take());
}

// Puts the pieces together in the order they arrived, so that an answer split over several pieces
// can be compared as one string.
std::string joined(const Reply &r) {
  std::string s;
  for (const std::string &p : r.pieces) s += p;
  return s;
}

TEST(Daemons, RequestsReachTheRequestLoopAndAnswersArriveInOrder) {
  // The line for "*" places td on the two domain nodes and on the outside node lone as well, which
  // is why three daemons must become ready.
  TestCluster c(2, "* td " + TestCluster::testDaemon() + "\n", {"--outside-node", "lone"});
  ASSERT_TRUE(c.waitAllReady(3));

  EXPECT_EQ(joined(daemonRequest(c, "node2", "td", REQUEST_STATUS)),
            "test daemon td on node2 in cluster dorvcluster");
  EXPECT_EQ(joined(daemonRequest(c, "node1", "td", REQUEST_OTHER, 1, "hello")), "hello");

  Reply big = daemonRequest(c, "node1", "td", REQUEST_OTHER, 2, "5000");
  // The 5000 bytes asked for arrive as 2048 + 2048 + 904.
  ASSERT_EQ(big.pieces.size(), 3u);
  EXPECT_EQ(big.pieces[0].size(), 2048u);
  EXPECT_EQ(big.pieces[1].size(), 2048u);
  EXPECT_EQ(big.pieces[2].size(), 904u);
  std::string all = joined(big);
  // Each letter follows from its position, so pieces out of order are noticed: the second piece
  // must begin with 'u' (2048 % 26 = 20) and the third with 'o' (4096 % 26 = 14).
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<char>('a' + i % 26)) << i;

  // Identity in the environment: node root, cluster name ("IW" outside the domain), number.
  std::string identity = joined(daemonRequest(c, "node2", "td", REQUEST_OTHER, 5));
  std::string prefix = c.home() + "/nodes/node2|dorvcluster|2|";
  // Sixteen characters between the prefix and "|td" differ from run to run, so only their length
  // is checked; the 3 is the length of "|td".
  ASSERT_EQ(identity.size(), prefix.size() + 16 + 3) << identity;
  EXPECT_EQ(identity.substr(0, prefix.size()), prefix);
  EXPECT_EQ(identity.substr(prefix.size() + 16), "|td");
  std::string lone = joined(daemonRequest(c, "lone", "td", REQUEST_OTHER, 5));
  EXPECT_NE(lone.find("|IW|3|"), std::string::npos) << lone;

  // The same through dorvctl.
  CommandResult r = c.ctl({"request", "node1", "td", "other", "--code", "1", "--text", "via ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "via ctl");

  // A normal stop ends the daemon for good; the answer comes once it has ended.
  Reply stop = daemonRequest(c, "node2", "td", REQUEST_STOP_NORMAL);
  // The outcome of a stop is read from the reply's body, not from its pieces as the answers above
  // are.
  EXPECT_EQ(WireReader(stop.body).str(), "td stopped: exit status 0");
  DaemonRow d = c.daemon("node2", "td");
  EXPECT_EQ(d.state, "stopped");
  EXPECT_EQ(d.restarts, 0u);
  // A forced stop also ends it without restart.
  r = c.ctl({"request", "lone", "td", "force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(c.daemon("lone", "td").state, "stopped");

  // A daemon that is not running has no request loop to answer.
  try {
    daemonRequest(c, "node2", "td", REQUEST_STATUS);
    FAIL() << "a stopped daemon answered";
  } catch (const HubError &e) {
    EXPECT_EQ(e.code(), ERROR_NOT_READY);
  }
}

TEST(Daemons, RestartPolicyFollowsHowTheDaemonEnded) {
  std::string td = TestCluster::testDaemon();
  TestCluster c(1,
                "node1 aborts " + td + " --abort-once\n"
                "node1 exits1 " + td + " --exit-once 1\n"
                "node1 exits0 " + td + " --exit-once 0\n"
                "node1 norestart " + td + " --exit-once 255\n"
                "node1 crashloop " + td + " --abort-always\n",
                {"--restart-cap", "3"});
  // What a daemon's row must show once it has settled. The state and the restart count must match
  // exactly; lastExit and reason need only occur within the listed text.
  struct Case {
    const char *daemon, *state;
    uint32_t restarts;
    const char *lastExit, *reason;
  };
  const Case cases[] = {
      {"aborts", "running", 1, "signal 6", ""},
      {"exits1", "running", 1, "exit status 1", ""},
      {"exits0", "running", 1, "exit status 0", ""},
      {"norestart", "down", 0, "exit status 255", "exitNoRestart (255)"},
      {"crashloop", "down", 3, "signal 6", "restarted 3 times within a minute"},
  };
  // Holds only when all five rows match in the same pass. A crashloop seen with one or two
  // restarts is still under way, so the wait goes on until it is down at three, the cap given to
  // the cluster.
  auto settled = [&] {
    for (const Case &k : cases) {
      DaemonRow d = c.daemon("node1", k.daemon);
      if (d.state != k.state || d.restarts != k.restarts) return false;
    }
    return true;
  };
  ASSERT_TRUE(c.waitUntil(settled));
  for (const Case &k : cases) {
    DaemonRow d = c.daemon("node1", k.daemon);
    EXPECT_NE(d.lastExit.find(k.lastExit), std::string::npos) << k.daemon << ": " << d.lastExit;
    EXPECT_NE(d.reason.find(k.reason), std::string::npos) << k.daemon << ": " << d.reason;
  }
  // An abort asked of a running daemon is restarted too; an exit through 255 is not.
  ASSERT_TRUE(c.waitAllReady(3));
  // The daemon dies instead of answering, so the request itself must throw. This is the second end
  // of exits1, hence two restarts below.
  EXPECT_THROW(daemonRequest(c, "node1", "exits1", REQUEST_OTHER, 4), HubError);
  ASSERT_TRUE(c.waitUntil([&] { DaemonRow d = c.daemon("node1", "exits1"); return d.state == "running" && d.restarts == 2; }));
  // The same daemon was restarted after its exit with 0, so the status it ends with decides, not
  // the daemon.
  EXPECT_THROW(daemonRequest(c, "node1", "exits0", REQUEST_OTHER, 3, "255"), HubError);
  ASSERT_TRUE(c.waitUntil([&] { return c.daemon("node1", "exits0").state == "down"; }));
}

TEST(Daemons, NodeStopKillAndStart) {
  TestCluster c(3, "* td " + TestCluster::testDaemon() + "\n");
  ASSERT_TRUE(c.waitAllReady(3));
  // The pid is kept to show later that this process is gone and that the node's start made a new
  // one.
  DaemonRow before = c.daemon("node2", "td");

  CommandResult r = c.ctl({"kill-node", "node2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The answer comes once the killed processes are collected.
  DaemonRow killed = c.daemon("node2", "td");
  EXPECT_EQ(killed.pid, 0);
  EXPECT_EQ(killed.state, "stopped");
  EXPECT_EQ(killed.reason, "node killed");
  EXPECT_NE(killed.lastExit.find("signal 9"), std::string::npos) << killed.lastExit;
  // Signal 0 delivers nothing and only asks whether the pid exists. A killed process that nobody
  // had collected would still be found, so this also checks the collecting.
  EXPECT_NE(::kill(before.pid, 0), 0);

  r = c.ctl({"nodes", "--json"});
  EXPECT_NE(r.out.find("\"name\":\"node2\",\"number\":2,"), std::string::npos);
  EXPECT_NE(r.out.find("\"state\":\"down\""), std::string::npos) << r.out;

  r = c.ctl({"start-node", "node2"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(c.waitAllReady(3));
  EXPECT_NE(c.daemon("node2", "td").pid, before.pid);
  // Coming back with its node does not count as a restart under the restart policy.
  EXPECT_EQ(c.daemon("node2", "td").restarts, 0u);

  // A stop lets the daemons end normally first; the node is down when the verb returns.
  r = c.ctl({"stop-node", "node3"});
  ASSERT_EQ(r.status, 0) << r.err;
  DaemonRow stopped = c.daemon("node3", "td");
  EXPECT_EQ(stopped.state, "stopped");
  // An exit status instead of signal 9 is what tells a stop from the kill above.
  EXPECT_EQ(stopped.lastExit, "exit status 0");

  // node1 has been up throughout, so starting it must be refused.
  r = c.ctl({"start-node", "node1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dorvctl: node 'node1' is not down\n");
}

}  // namespace
}  // namespace cluster_test
