// The networks of a small cluster: node interfaces with their planned names, addresses and
// MAC addresses, real traffic between nodes over the segment, link faults, and nodes made
// again at once after they were removed, with nothing of their last run left.
#include "platform/hubnet/ClusterNetworks.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>

#include "platform/hubnet/NetError.h"
#include "platform/hubnet/testing/PrivateNetwork.h"

namespace {

using namespace dorv_net;

// Runs during static initialisation, so the process has changed namespace before main starts and
// before any test makes a link.
const dorv_net_test::PrivateNetwork kNetwork = dorv_net_test::enterPrivateNetwork();

// GTEST_SKIP returns from SetUp, so networks_ is null in a skipped test; gtest then leaves out the
// test body, which uses it unchecked. The order of the two blocks matters: the index of a block is
// the `k` of the interface, so eth0 gets its address from the first and eth1 from the second.
class ClusterNetworksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kNetwork.entered) GTEST_SKIP() << kNetwork.why;
    networks_ = std::make_unique<ClusterNetworks>(
        std::vector<Ipv4Block>{parseIpv4Block("198.18.0.0/15"), parseIpv4Block("203.0.113.0/24")});
  }
  // The names of the segment's links.
  std::set<std::string> segmentLinks() {
    // A new route socket for each call reads the names from the kernel, so the tests compare real
    // links and not what networks_ remembers.
    Rtnetlink segment(routeSocket(networks_->segment()));
    std::set<std::string> names;
    for (const Link &l : segment.links()) names.insert(l.name);
    return names;
  }
  std::unique_ptr<ClusterNetworks> networks_;
};

// A datagram from node `from` to `address` on node `to`, received there within 5 s. It is
// sent again every 100 ms: a link just made may drop the first while the bridge takes it in.
bool datagramArrives(NodeNetwork &from, NodeNetwork &to, uint32_t address) {
  // A socket stays in the namespace where it was made, so bind and recv act inside node `to`
  // although the test process never enters it.
  Fd receiver = to.space().socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(address);
  socklen_t length = sizeof at;
  // The port is left 0, so the kernel picks a free one; getsockname writes it into `at`, which is
  // then the destination of the sender.
  if (::bind(receiver.get(), reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
      ::getsockname(receiver.get(), reinterpret_cast<sockaddr *>(&at), &length) != 0)
    return false;
  Fd sender = from.space().socket(AF_INET, SOCK_DGRAM, 0);
  // 50 attempts, each waiting up to 100 ms in poll, make up the 5 s.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::sendto(sender.get(), "hello", 5, 0, reinterpret_cast<sockaddr *>(&at), sizeof at) != 5) return false;
    pollfd p{receiver.get(), POLLIN, 0};
    char text[8] = {};
    if (::poll(&p, 1, 100) == 1) return ::recv(receiver.get(), text, sizeof text, 0) == 5 && std::string(text) == "hello";
  }
  return false;
}

TEST_F(ClusterNetworksTest, NodesGetTheirPlannedInterfacesAndReachEachOtherOverTheSegment) {
  NodeNetwork &one = networks_->startNode(1);
  NodeNetwork &two = networks_->startNode(2);
  const struct {
    NodeNetwork *node;
    size_t k;
    const char *name, *address, *mac;
    unsigned prefix;
  } cases[] = {
      {&one, 0, "eth0", "198.18.0.1", "02:44:00:00:00:01", 15},
      {&one, 1, "eth1", "203.0.113.1", "02:44:00:01:00:01", 24},
      {&two, 0, "eth0", "198.18.0.2", "02:44:00:00:00:02", 15},
      {&two, 1, "eth1", "203.0.113.2", "02:44:00:01:00:02", 24},
  };
  for (const auto &c : cases) {
    const InterfaceState state = networks_->interfaces(*c.node).at(c.k);
    EXPECT_EQ(state.name, c.name);
    EXPECT_TRUE(state.present && state.up) << c.name;
    EXPECT_EQ(macText(state.mac), c.mac);
    EXPECT_EQ(ipv4Text(state.address.value_or(0)), c.address);
    EXPECT_EQ(state.prefix, c.prefix);
  }
  // Bit 1 of the flags is IFF_UP.
  EXPECT_EQ(one.links().link("lo").value().flags & 1u, 1u) << "lo is up";
  EXPECT_TRUE(datagramArrives(one, two, *parseIpv4("198.18.0.2")));
  EXPECT_TRUE(datagramArrives(two, one, *parseIpv4("203.0.113.1")));
  EXPECT_EQ(segmentLinks(), (std::set<std::string>{"lo", "br0", "br1", "n1e0", "n1e1", "n2e0", "n2e1"}));

  networks_->setUp(two, 0, false);
  EXPECT_FALSE(networks_->interfaces(two)[0].up);
  networks_->setUp(two, 0, true);
  EXPECT_TRUE(networks_->interfaces(two)[0].up);

  // The segment's port n2e1 must go together with the node's eth1, and restore must bring back the
  // same address without being told it.
  networks_->remove(two, 1);
  EXPECT_FALSE(networks_->interfaces(two)[1].present);
  EXPECT_FALSE(segmentLinks().count("n2e1"));
  networks_->restore(two, 1);
  EXPECT_TRUE(networks_->interfaces(two)[1].up);
  EXPECT_EQ(ipv4Text(networks_->interfaces(two)[1].address.value_or(0)), "203.0.113.2");
  // Traffic shows that the restored link is joined to the segment again, which its mere presence
  // would not.
  EXPECT_TRUE(datagramArrives(one, two, *parseIpv4("203.0.113.2")));
  // ADD_FAILURE is needed because a restore that wrongly succeeded would otherwise pass unnoticed.
  try {
    networks_->restore(two, 1);
    ADD_FAILURE() << "a present link is not made twice";
  } catch (const NetError &e) {
    EXPECT_EQ(e.error(), EEXIST);
  }
}

TEST_F(ClusterNetworksTest, ANodeMadeAgainAtOnceFindsNothingOfItsLastRun) {
  std::vector<InterfaceState> first = networks_->interfaces(networks_->startNode(5));
  // Taken before stopNode, after which the node and its holder can no longer be asked.
  pid_t holder = networks_->node(5)->space().holder();
  // Each start follows the stop without a wait, so a link or name removed late would still be
  // there to collide with the new one.
  for (int round = 0; round < 3; ++round) {
    networks_->stopNode(5);
    EXPECT_EQ(networks_->node(5), nullptr);
    // Signal 0 only asks whether the process exists. One that ended but was not yet waited for
    // still counts as existing, so this also checks that it was collected.
    EXPECT_NE(::kill(holder, 0), 0) << "the holder of the last run ended";
    EXPECT_EQ(segmentLinks(), (std::set<std::string>{"lo", "br0", "br1"}));
    NodeNetwork &again = networks_->startNode(5);
    holder = again.space().holder();
    EXPECT_EQ(networks_->interfaces(again), first) << "same names, addresses and MAC addresses";
  }
  // The last round left node 5 running.
  EXPECT_THROW(networks_->startNode(5), NetError);
}

TEST_F(ClusterNetworksTest, ANodeWhoseAddressFallsOutsideABlockIsRefusedAndLeavesNothing) {
  EXPECT_THROW(networks_->startNode(255), std::invalid_argument) << "203.0.113.255 is the broadcast address";
  EXPECT_EQ(networks_->node(255), nullptr);
  EXPECT_EQ(segmentLinks(), (std::set<std::string>{"lo", "br0", "br1"}));
}

}  // namespace
