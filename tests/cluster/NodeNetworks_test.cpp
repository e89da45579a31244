// Node networks on a 3-node cluster made with two networks: each node's namespace with its
// interfaces on the segment, its programs inside it, real traffic between nodes, the
// VEK.NetworkInterface resources following link faults and changes made inside a node, a
// killed node's network gone and made again (and a node left down when a step of it fails),
// ARP frames watched on a segment, no namespace holder left after dorvd, and the
// machine's own network untouched throughout. Skipped with the reason where node networks
// cannot be made here. Without node networks, programs learn that they share the machine's
// network, and where namespaces are refused a creation says why and leaves nothing.
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "platform/base/States.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubnet/Rtnetlink.h"
#include "platform/hubnet/testing/PrivateNetwork.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/NodeNetworkScenario.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using cluster_test::CommandResult;
using cluster_test::machineNetwork;
using cluster_test::readFile;
using cluster_test::Running;
using cluster_test::TestCluster;
using namespace std::chrono_literals;

// Empty when node networks can be made here, otherwise the reason they cannot. SetUp and TearDown
// both test it, because a skipped test has no cluster to check or stop.
const std::optional<std::string> kUnavailable = dorv_net_test::nodeNetworksUnavailable();
const std::vector<std::string> kTwoNetworks = {"--node-networks", "--networks", "198.18.0.0/15,203.0.113.0/24"};
const std::string kProbeDaemon = std::string("* probe ") + NET_PROBE_PROGRAM + " daemon\n";

// The pids of the processes holding namespaces for the dorvd of `dorvd`.
std::vector<pid_t> holdersOf(pid_t dorvd) {
  std::vector<pid_t> holders;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = readFile(entry.path().string() + "/stat");
    // The program name stands in parentheses and may hold spaces or a ')' itself, so the state and
    // the parent pid are read from behind the last ')'. Entries without a stat text are skipped
    // here, and so is "self", which carries this test's name, so the number conversion below sees
    // only pids.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(dorv-netns)") == std::string::npos) continue;
    char state;
    int parent;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == dorvd)
      holders.push_back(std::stoi(entry.path().filename().string()));
  }
  return holders;
}

// True when every one of the processes has ended within `bound`.
bool allEnd(const std::vector<pid_t> &pids, std::chrono::milliseconds bound) {
  // One deadline for all the processes together. With a bound of 1000 ms, a first process that
  // takes 300 ms leaves 700 ms for the next.
  const auto end = std::chrono::steady_clock::now() + bound;
  for (pid_t pid : pids) {
    // A pidfd becomes readable when its process ends. That works for the holders too, which are
    // children of dorvd and so cannot be waited for with waitpid here.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;  // gone already
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Once the deadline has passed the remaining time is negative, and poll would take that as
    // waiting without end. Raised to 0, it still checks whether the process has already ended.
    const bool ended = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count()))) == 1;
    ::close(fd);
    if (!ended) return false;
  }
  return true;
}

class NodeNetworks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kUnavailable) GTEST_SKIP() << *kUnavailable;
    // Taken before the cluster exists, so TearDown compares with a machine that no node network
    // has touched.
    machine_ = machineNetwork();
    cluster_ = std::make_unique<TestCluster>(3, kProbeDaemon, kTwoNetworks);
    // Asks for the pid now and keeps it: a test may kill dorvd, and TearDown needs the pid when
    // nothing answers on the hub any more.
    dorvd();
  }
  void TearDown() override {
    if (kUnavailable) return;
    // Compared before and after the stop, so a failure tells whether the scenario or the stop
    // changed the machine's network.
    EXPECT_EQ(machineNetwork(), machine_) << "the machine's network changed during the scenario";
    // The holders are found by their parent pid, so they must be listed while dorvd still runs.
    // Once it has ended they have another parent and the search would miss them.
    const std::vector<pid_t> holders = holdersOf(dorvd());
    cluster_.reset();
    EXPECT_TRUE(allEnd(holders, 1000ms)) << "a namespace holder outlived dorvctl stop";
    EXPECT_EQ(machineNetwork(), machine_) << "the machine's network changed at the cluster's stop";
  }
  pid_t dorvd() {
    if (!dorvd_) {
      dorv_hub::Reply info = cluster_->hub().request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_CLUSTER_INFO, "");
      dorv_hub::WireReader r(info.body);
      // The pid follows three strings in the reply. The reader goes through the body in order, so
      // they are read and dropped to reach it.
      r.str();
      r.str();
      r.str();
      dorvd_ = r.i32();
    }
    return dorvd_;
  }
  // Runs dorvctl; a failure fails the test.
  std::string ctl(std::vector<std::string> args) {
    CommandResult r = cluster_->ctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The command line for a dorvctl that runs on beside the test. The home goes right behind the
  // verb, ahead of a "--", so that it is dorvctl's option and not the program's: {"exec", "node2",
  // "--", ...} becomes dorvctl exec --home <home> node2 -- .... The arguments must hold at least
  // the verb.
  std::vector<std::string> ctlCommand(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--home", cluster_->home()});
    args.insert(args.begin(), DORVCTL_PROGRAM);
    return args;
  }
  // Counts from the start of the log, so `times` has to include the matches of earlier steps.
  bool waitLogged(const std::string &text, size_t times = 1) {
    return cluster_->waitUntil([&] {
      const std::string log = readFile(cluster_->home() + "/dorvd.log");
      size_t count = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
      return count >= times;
    });
  }
  std::string probeOutput(const std::string &node) {
    return readFile(cluster_->home() + "/nodes/" + node + "/probe.out");
  }

  std::string machine_;
  std::unique_ptr<TestCluster> cluster_;
  // 0 until dorvd() has asked for it.
  pid_t dorvd_ = 0;
};

TEST_F(NodeNetworks, EachNodeHasItsInterfacesOnTheSegmentAndItsProgramsRunInsideIt) {
  const std::string json = ctl({"networks", "--json"});
  // In the expected MAC addresses the fourth byte follows the network and the last one the node:
  // 02:44:00:01:00:03 is eth1 of node3.
  for (const char *expected : {"\"name\":\"net0\",\"block\":\"198.18.0.0/15\",\"bridge\":\"br0\"",
                               "\"name\":\"net1\",\"block\":\"203.0.113.0/24\",\"bridge\":\"br1\"",
                               "{\"name\":\"eth0\",\"address\":\"198.18.0.1/15\",\"mac\":\"02:44:00:00:00:01\",\"link\":\"up\"}",
                               "{\"name\":\"eth1\",\"address\":\"203.0.113.1/24\",\"mac\":\"02:44:00:01:00:01\",\"link\":\"up\"}",
                               "{\"name\":\"eth0\",\"address\":\"198.18.0.2/15\",\"mac\":\"02:44:00:00:00:02\",\"link\":\"up\"}",
                               "{\"name\":\"eth1\",\"address\":\"203.0.113.3/24\",\"mac\":\"02:44:00:01:00:03\",\"link\":\"up\"}"})
    EXPECT_NE(json.find(expected), std::string::npos) << expected << " in " << json;

  // The probe flushes its address lines before it sends this note, so after one note from each of
  // the three nodes the output files can be read.
  ASSERT_TRUE(waitLogged("/probe: interfaces listed", 3));
  const std::string seen = probeOutput("node1");
  for (const char *expected : {"network own may-change yes\n", "address lo 127.0.0.1/8\n", "address eth0 198.18.0.1/15\n",
                               "address eth1 203.0.113.1/24\n"})
    EXPECT_NE(seen.find(expected), std::string::npos) << expected << " in " << seen;

  Running receiver(ctlCommand({"exec", "node2", "--", NET_PROBE_PROGRAM, "receive", "198.18.0.2"}));
  // The receiver prints its port only after binding. Reading that line before sending makes sure
  // the datagram finds a socket, and the port, picked by the system, is what follows the five
  // characters of "port ".
  const std::string port = receiver.line();
  ASSERT_EQ(port.rfind("port ", 0), 0u) << port;
  ctl({"exec", "node1", "--", NET_PROBE_PROGRAM, "send", "198.18.0.2", port.substr(5), "over-the-segment"});
  EXPECT_EQ(receiver.line(), "received over-the-segment");
  EXPECT_EQ(receiver.status(), 0);

  // There is no eth9, so reading its flags fails in the probe, which returns 1.
  CommandResult failing = cluster_->ctl({"exec", "node1", "--", NET_PROBE_PROGRAM, "set", "eth9", "up"});
  EXPECT_EQ(failing.status, 1) << "the program's own status";
}

TEST_F(NodeNetworks, InterfaceResourcesFollowLinkFaultsAndChangesMadeInsideANode) {
  wqt_test::EventRecorder events;  // outlives the session: its registration ends with it
  RMACSessionV1 session(std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(cluster_->socketPath(), "node2", "node-networks")));
  session.startDispatchThread();
  // Each row becomes one text, with the fourth number of the handle's id as its serial. A multiset
  // makes the comparison independent of the order of the rows and still shows a resource listed
  // twice.
  auto resources = [&] {
    mc_query_rsp_t *rows = nullptr;
    uint32_t count = 0;
    char *names[] = {const_cast<char *>("Name"), const_cast<char *>("IPAddress"), const_cast<char *>("SubnetMask")};
    EXPECT_EQ(mc_query_p_select_bp_1(&session, &rows, &count, "VEK.NetworkInterface", "", names, 3), 0);
    std::multiset<std::string> found;
    for (uint32_t i = 0; i < count; ++i) {
      std::map<std::string, std::string> texts;
      for (uint32_t a = 0; a < rows[i].mc_attr_count; ++a)
        texts[rows[i].mc_attrs[a].mc_at_name] = rows[i].mc_attrs[a].mc_at_value.text;
      found.insert(texts["Name"] + " " + texts["IPAddress"] + " " + texts["SubnetMask"] + " serial " +
                   std::to_string(rows[i].mc_rsrc_hndl.id[3]));
    }
    mc_free_response_1(rows);
    return found;
  };
  const std::multiset<std::string> all = {
      "eth0 198.18.0.1 255.254.0.0 serial 1", "eth0 198.18.0.2 255.254.0.0 serial 1",
      "eth0 198.18.0.3 255.254.0.0 serial 1", "eth1 203.0.113.1 255.255.255.0 serial 2",
      "eth1 203.0.113.2 255.255.255.0 serial 2", "eth1 203.0.113.3 255.255.255.0 serial 2"};
  EXPECT_EQ(resources(), all);

  char *attrs[] = {const_cast<char *>("Name"), const_cast<char *>("IPAddress")};
  // Registered with options 0, without the immediate evaluation that would report the present
  // state. The first event is therefore the one of the first fault, which the counting below
  // relies on.
  RMACEventRegSelectRequestV1 reg(0, "VEK.NetworkInterface", "IPAddress == \"203.0.113.1\"", attrs, 2,
                                  "OpState != OpState@P", nullptr, &events);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.at(0).mc_error.mc_errnum, 0u);

  // An alias is no interface: the resources stay as they are (seen once the next change shows).
  ctl({"exec", "node1", "--", NET_PROBE_PROGRAM, "alias", "eth0:1", "198.18.0.101", "255.254.0.0"});

  // A fault by dorvctl, then one made inside the node: each turns the resource offline and back.
  const std::vector<std::vector<std::string>> faults = {
      {"link", "node1", "eth1", "down"}, {"link", "node1", "eth1", "up"},
      {"exec", "node1", "--", NET_PROBE_PROGRAM, "set", "eth1", "down"},
      {"exec", "node1", "--", NET_PROBE_PROGRAM, "set", "eth1", "up"}};
  // Waiting for event i + 1 before the next fault keeps a down and the following up from running
  // together. Even indexes take the interface down and expect offline, odd ones raise it and
  // expect online; an extra event, such as one caused by the alias, would break the count.
  for (size_t i = 0; i < faults.size(); ++i) {
    ctl(faults[i]);
    std::vector<wqt_test::SeenEvent> seen = events.waitFor(i + 1);
    ASSERT_EQ(seen.size(), i + 1) << faults[i][3];
    EXPECT_EQ(seen[i].texts.at("Name"), "eth1");
    EXPECT_EQ(seen[i].numbers.at("OpState"), i % 2 ? uint64_t{WQT_OPSTATE_ONLINE} : uint64_t{WQT_OPSTATE_OFFLINE});
  }

  EXPECT_EQ(resources(), all);

  // Unlike a link that is down, whose resource stays and turns offline, a removed interface loses
  // its resource. Restoring it must bring back the same row, serial 2 included.
  ctl({"link", "node1", "eth1", "remove"});
  std::multiset<std::string> without = all;
  without.erase("eth1 203.0.113.1 255.255.255.0 serial 2");
  EXPECT_EQ(resources(), without);
  EXPECT_NE(ctl({"networks"}).find("  eth1 removed\n"), std::string::npos);
  ctl({"link", "node1", "eth1", "restore"});
  EXPECT_EQ(resources(), all);

  // Each command comes with a part of its message. The first depends on the restore above: eth1 is
  // there again, so a second restore is refused.
  for (const auto &[args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"link", "node1", "eth1", "restore"}, "eth1 of node1 is there: remove it first"},
           {{"link", "node1", "eth7", "down"}, "node 'node1' has no interface 'eth7'"},
           {{"link", "node1", "eth1", "sideways"}, "usage: dorvctl link"},
           {{"link", "node9", "eth1", "down"}, "'node9' resolves to no node"},
           {{"exec", "node1"}, "exec needs a program after --"},
           {{"watch-arp", "net5"}, "no network 'net5' (the cluster has net0, net1)"},
           {{"watch-arp", "net0", "--count", "0"}, "--count must be within 1.."},
           {{"watch-arp", "net0", "--timeout-ms", "x"}, "--timeout-ms needs a whole number"},
           {{"online", "VEK.NetworkInterface", "--handle", "0 0 0 0 0 1", "--supporting", "eth0"},
            "bad --supporting 'eth0' (class:name)"},
           {{"online", "VEK.NetworkInterface", "--handle", "0 0 0 0 0 1", "--on", "node2", "--supporting",
             "VEK.NetworkInterface:eth9"},
            "no supporting resource eth9 of class VEK.NetworkInterface on the node the online runs on"},
       }) {
    CommandResult r = cluster_->ctl(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    // Exactly one line of error text, for usage errors as well.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(NodeNetworks, AKilledOrStoppedNodeLosesItsNetworkAndGetsTheSameOneBack) {
  const std::string made = ctl({"networks"});
  ASSERT_NE(made.find("  eth1 up 203.0.113.2/24 02:44:00:01:00:02\n"), std::string::npos) << made;
  // Both ways down must have the same result: the node is listed without a network and its address
  // appears nowhere.
  for (const char *verb : {"kill-node", "stop-node"}) {
    ctl({verb, "node2"});
    const std::string down = ctl({"networks"});
    EXPECT_NE(down.find("node2 down: no network\n"), std::string::npos) << down;
    EXPECT_EQ(down.find("203.0.113.2"), std::string::npos) << down;
    ctl({"start-node", "node2"});
  }
  // Starts directly after each kill, with no listing in between to give the old network time to
  // go. Leftovers of the killed node would make the new network fail or differ.
  for (int quick = 0; quick < 3; ++quick) {
    ctl({"kill-node", "node2"});
    ctl({"start-node", "node2"});
  }
  const std::string again = ctl({"networks"});
  // Cuts out the interface lines of node2, from the line behind its heading up to node3, so that
  // only addresses, MAC addresses and link states are compared.
  auto node2 = [](const std::string &listing) {
    const size_t at = listing.find("node2 ");
    const std::string rest = listing.substr(listing.find('\n', at) + 1);
    return rest.substr(0, rest.find("node3 "));
  };
  EXPECT_EQ(node2(again), node2(made)) << "the same addresses and MAC addresses";
  // A step that fails leaves the node down, says why, and nothing stays half made.
  ctl({"kill-node", "node2"});
  // Takes the name n2e0 in the segment's namespace. The start of node2 needs that name for its own
  // end of eth0, so making the pair fails with "File exists".
  ctl({"exec", "--segment", "--", NET_PROBE_PROGRAM, "veth", "n2e0", "clash0"});
  CommandResult refused = cluster_->ctl({"start-node", "node2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "dorvctl: the network of node 'node2' cannot be made: add veth n2e0 with eth0: File exists\n");
  EXPECT_NE(readFile(cluster_->home() + "/dorvd.log").find("network of node2 cannot be made: add veth n2e0 with eth0: File exists"),
            std::string::npos);
  EXPECT_NE(ctl({"networks"}).find("node2 down: no network\n"), std::string::npos);
  // Pid 0 shows that the node's program was not started without its network.
  EXPECT_EQ(cluster_->daemon("node2", "probe").pid, 0);
  // Deleting one end of a veth pair removes the other as well, so clash0 goes with it and the name
  // is free for the next start.
  ctl({"exec", "--segment", "--", NET_PROBE_PROGRAM, "delete", "n2e0"});
  ctl({"start-node", "node2"});
  EXPECT_EQ(node2(ctl({"networks"})), node2(made));

  // The log also holds the notes of earlier probes of node2. Searching from the start line with
  // the present pid finds the last one's note, and the space at the end keeps pid 123 from
  // matching 1234.
  const std::string started = "start node2/probe pid " + std::to_string(cluster_->daemon("node2", "probe").pid) + " ";
  ASSERT_TRUE(cluster_->waitUntil([&] {
    const std::string log = readFile(cluster_->home() + "/dorvd.log");
    const size_t at = log.find(started);
    return at != std::string::npos && log.find("node2/probe: interfaces listed", at) != std::string::npos;
  })) << "the probe started last lists its interfaces";
  EXPECT_NE(probeOutput("node2").rfind("address eth1 203.0.113.2/24"), std::string::npos);
}

TEST_F(NodeNetworks, AStartOfTheHomeMakesTheNetworksAnew) {
  // Namespace paths under /proc differ from one start to the next, so each is cut out up to the
  // end of its line. The loop ends because every round removes the match it found.
  auto withoutNamespaces = [](std::string listing) {
    for (size_t at; (at = listing.find("/proc/")) != std::string::npos;) listing.erase(at, listing.find('\n', at) - at);
    return listing;
  };
  const std::string before = withoutNamespaces(ctl({"networks"}));
  ctl({"stop"});
  ctl({"start"});
  EXPECT_EQ(withoutNamespaces(ctl({"networks"})), before);
}

TEST_F(NodeNetworks, WatchArpPrintsTheFramesOfASegmentAndEndsByCountOrTime) {
  Running watch(ctlCommand({"watch-arp", "net0", "--ip", "198.18.0.1", "--count", "1", "--json"}));
  // The line shows that the watch has begun; a frame sent before it could be missed.
  ASSERT_EQ(watch.line(), "watching net0");
  ctl({"exec", "node1", "--", NET_PROBE_PROGRAM, "arp", "eth0"});
  const std::string frame = watch.line();
  EXPECT_EQ(frame,
            "{\"operation\":\"request\",\"sender_mac\":\"02:44:00:00:00:01\",\"sender_ip\":\"198.18.0.1\","
            "\"target_mac\":\"00:00:00:00:00:00\",\"target_ip\":\"198.18.0.1\",\"frame\":"
            "\"ffffffffffff02440000000108060001080006040001024400000001c6120001000000000000c6120001\"}");
  EXPECT_EQ(watch.status(), 0);

  CommandResult quiet = cluster_->ctl({"watch-arp", "net1", "--ip", "203.0.113.77", "--timeout-ms", "300"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "watching net1\n");
  EXPECT_EQ(quiet.err, "dorvctl: 0 ARP frame(s) seen on net1 before 300 ms passed\n");
}

// (The fixture checks that dorvctl stop leaves none either.)
TEST_F(NodeNetworks, NoHolderOutlivesDorvdKilled) {
  // Listed before the kill, as the holders can be found only while dorvd is their parent.
  const std::vector<pid_t> holders = holdersOf(dorvd());
  EXPECT_EQ(holders.size(), 4u) << "the segment's and three nodes'";
  // SIGKILL leaves dorvd no chance to stop its holders, so they have to end by themselves when it
  // is gone.
  ASSERT_EQ(::kill(dorvd(), SIGKILL), 0);
  EXPECT_TRUE(allEnd(holders, 1000ms));
}

// A cluster made without --node-networks. It needs no namespaces, so these tests are not skipped
// where node networks are unavailable.
class SharedNetwork : public ::testing::Test {
 protected:
  TestCluster cluster_{2, kProbeDaemon};
};

TEST_F(SharedNetwork, ProgramsShareTheMachinesNetworkMayNotChangeItAndTheNetworkVerbsSaySo) {
  ASSERT_TRUE(cluster_.waitUntil([&] {
    return readFile(cluster_.home() + "/dorvd.log").find("node2/probe: interfaces listed") != std::string::npos;
  }));
  // A result of 0 means that the output begins with this line.
  EXPECT_EQ(readFile(cluster_.home() + "/nodes/node2/probe.out").rfind("network shared may-change no\n", 0), 0u);
  for (const std::vector<std::string> &verb : std::vector<std::vector<std::string>>{
           {"networks"}, {"link", "node1", "eth0", "down"}, {"exec", "node1", "--", "/bin/true"}, {"watch-arp", "net0"}}) {
    CommandResult r = cluster_.ctl(verb);
    EXPECT_EQ(r.status, 1) << verb[0];
    EXPECT_EQ(r.err, "dorvctl: the cluster has no node networks (create it with --node-networks)\n") << verb[0];
  }
}

// Where namespaces are refused (here: without the capability to make them), a creation with
// node networks fails with the step and the system error and leaves no dorvd and no link.
TEST(NodeNetworksRefused, ACreationWithoutTheRightToMakeNamespacesSaysWhyAndLeavesNothing) {
  const std::string before = machineNetwork();
  char dir[] = "/tmp/node-networks-refused-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string home = std::string(dir) + "/home";
  // A program executed after CAP_SYS_ADMIN has left the bounding set cannot get it back, even as
  // root. Unsharing a network namespace then fails with "Operation not permitted", also on
  // machines where node networks work.
  CommandResult r = cluster_test::runProgram({DORVCTL_PROGRAM, "create", "--home", home, "--nodes", "2", "--node-networks"},
                                             [] { ::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0); });
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "dorvctl: dorvd: node networks need network namespaces: unshare: Operation not permitted\n");
  EXPECT_FALSE(std::filesystem::exists(home + "/dorvd.sock")) << "no dorvd serves the home";
  // The home's path is unique to this run, so a command line that contains it belongs to a process
  // left by this creation.
  for (const auto &entry : std::filesystem::directory_iterator("/proc"))
    EXPECT_EQ(readFile(entry.path().string() + "/cmdline").find(home), std::string::npos) << entry.path();
  EXPECT_EQ(machineNetwork(), before);
  std::filesystem::remove_all(dir);
}

}  // namespace
