// Links and addresses made through rtnetlink, in the test's private namespace and in a
// namespace of a holder: a bridge, a veth pair with one end in the other namespace,
// renaming, moving, addresses, raising and lowering, deleting, refusals and notifications.
#include "platform/hubnet/Rtnetlink.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "platform/hubnet/Ipv4.h"
#include "platform/hubnet/NetError.h"
#include "platform/hubnet/NetNamespace.h"
#include "platform/hubnet/testing/PrivateNetwork.h"

namespace {

using namespace dorv_net;

const dorv_net_test::PrivateNetwork kNetwork = dorv_net_test::enterPrivateNetwork();

// The socket belongs to the network namespace the process is in at this moment, which is the
// private one once kNetwork is set.
Fd ownRouteSocket() { return Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)); }

// Waits, at most 5 s, until the monitor has a change to tell.
bool changeSeen(RtnetlinkMonitor &monitor) {
  // drain() is asked only after poll reports something to read; a timeout gives false.
  pollfd p{monitor.fd(), POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1 && monitor.drain();
}

// The error number of a refused request, or 0 when it went through, so comparing with EEXIST also
// fails if nothing was thrown. Exceptions of other types pass on to gtest.
int errorOf(const std::function<void()> &request) {
  try {
    request();
  } catch (const NetError &e) {
    return e.error();
  }
  return 0;
}

class RtnetlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kNetwork.entered) GTEST_SKIP() << kNetwork.why;
  }
};

TEST_F(RtnetlinkTest, LinksAndAddressesFollowTheRequestsInBothNamespaces) {
  Rtnetlink here(ownRouteSocket());
  // Made before the bridge, because a notification socket hears only of changes that come after it
  // listens.
  RtnetlinkMonitor monitor(ownRouteSocket());
  NetNamespace other = NetNamespace::create();
  Rtnetlink there(routeSocket(other));

  here.addBridge({.name = "br0", .up = true});
  ASSERT_TRUE(changeSeen(monitor));
  const int bridge = here.link("br0").value().index;
  EXPECT_EQ(here.link("br0")->kind, "bridge");
  const MacAddress mac = {0x02, 0x44, 0, 0, 0, 7};
  // port0 stays here as a port of the bridge, while the descriptor makes tmp0 appear directly in
  // the other namespace. Hence each name is found on one side only.
  here.addVeth({.name = "port0", .master = bridge, .up = true}, {.name = "tmp0", .mac = mac, .namespaceFd = other.fd()});
  EXPECT_EQ(here.link("port0").value().master, bridge);
  EXPECT_FALSE(here.link("tmp0"));
  const Link peer = there.link("tmp0").value();
  EXPECT_EQ(peer.mac, mac);
  EXPECT_EQ(peer.kind, "veth");
  EXPECT_FALSE(peer.up());

  // One request both renames and raises the link. The index survives a rename, so peer.index stays
  // good for the steps below.
  there.changeLink(peer.index, {.name = "eth0", .up = true});
  EXPECT_FALSE(there.link("tmp0"));
  EXPECT_TRUE(there.link("eth0").value().up()) << "raised, with the bridge's end raised too";
  const Ipv4Block block = parseIpv4Block("198.18.0.0/15");
  there.addAddress({peer.index, *block.host(3), block.prefix, block.broadcast(), "eth0"});
  there.addAddress({peer.index, *parseIpv4("198.18.0.200"), block.prefix, block.broadcast(), "eth0:1"});
  std::vector<AddressEntry> addresses = there.addresses();
  ASSERT_EQ(addresses.size(), 2u);  // lo is down in a new namespace and has none
  EXPECT_EQ(addresses[0].address, *block.host(3));
  EXPECT_EQ(addresses[0].label, "eth0");
  EXPECT_EQ(addresses[0].broadcast, block.broadcast());
  EXPECT_FALSE(addresses[0].secondary);
  EXPECT_EQ(addresses[1].label, "eth0:1");
  EXPECT_TRUE(addresses[1].secondary);
  // The secondary one is deleted on purpose: deleting a primary address can take its secondaries
  // along, and the count below would not be 1.
  there.deleteAddress(addresses[1]);
  EXPECT_EQ(there.addresses().size(), 1u);

  there.changeLink(peer.index, {.up = false});
  EXPECT_FALSE(there.link("eth0").value().up());
  // Empties the monitor of earlier notifications, which would otherwise satisfy the changeSeen
  // below without the change it is meant to see.
  while (monitor.drain()) {
  }
  here.changeLink(here.link("port0")->index, {.up = false});
  EXPECT_TRUE(changeSeen(monitor)) << "a link of the monitor's namespace changed";

  EXPECT_EQ(errorOf([&] { here.addBridge({.name = "br0"}); }), EEXIST);
  EXPECT_EQ(errorOf([&] { there.changeLink(9999, {.up = true}); }), ENODEV);
  // The same request was shown to fail just above, so here only the wording of the message is
  // checked.
  try {
    here.addBridge({.name = "br0"});
  } catch (const NetError &e) {
    EXPECT_STREQ(e.what(), "add bridge br0: File exists");
  }

  // The two ends of a veth pair exist only together, even across namespaces: deleting eth0 there
  // removes port0 here.
  there.deleteLink(peer.index);
  EXPECT_FALSE(there.link("eth0"));
  EXPECT_FALSE(here.link("port0")) << "the pair goes whole";
  // The other way to get an end across: both are made here and b0 is moved by a later request.
  here.addVeth({.name = "a0"}, {.name = "b0"});
  here.changeLink(here.link("b0")->index, {.namespaceFd = other.fd()});
  EXPECT_FALSE(here.link("b0"));
  EXPECT_TRUE(there.link("b0")) << "moved";

  // Only g0 and g1 carry the group. h0, in the other namespace, and h1 must vanish because their
  // peers do.
  here.addVeth({.name = "g0", .group = 7}, {.name = "h0", .namespaceFd = other.fd()});
  here.addVeth({.name = "g1", .group = 7}, {.name = "h1"});
  here.deleteGroup(7);
  EXPECT_FALSE(here.link("g0") || here.link("g1") || here.link("h1") || there.link("h0")) << "the group went whole";
  EXPECT_TRUE(here.link("a0")) << "outside the group";
  // The group has no links left, and the kernel reports that as ENODEV.
  EXPECT_EQ(errorOf([&] { here.deleteGroup(7); }), ENODEV);
}

TEST_F(RtnetlinkTest, AHolderKeepsItsNamespaceMakesSocketsInsideAndEndsWithIt) {
  // Declared outside the block so that the pid outlives `space`, whose destructor must have ended
  // the process by the check after it.
  pid_t holder;
  {
    NetNamespace space = NetNamespace::create();
    holder = space.holder();
    EXPECT_NE(space.inode(), currentNetNamespaceInode());
    struct stat s {};
    ASSERT_EQ(::stat(space.path().c_str(), &s), 0);
    EXPECT_EQ(s.st_ino, space.inode());
    Fd inside = space.socket(AF_INET, SOCK_DGRAM, 0);
    // SIOCGSKNS gives a descriptor of the namespace a socket belongs to; its inode shows that the
    // socket was really made inside `space`.
    Fd itsSpace(::ioctl(inside.get(), SIOCGSKNS));
    ASSERT_TRUE(itsSpace);
    ASSERT_EQ(::fstat(itsSpace.get(), &s), 0);
    EXPECT_EQ(s.st_ino, space.inode());
    // An inode that is off by one stands for a path that now leads to another namespace, which
    // must be refused and not entered.
    EXPECT_EQ(errorOf([&] { enterNetNamespace(space.path(), space.inode() + 1); }), ESTALE);
  }
  EXPECT_NE(::kill(holder, 0), 0) << "the holder ended and was collected";
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
