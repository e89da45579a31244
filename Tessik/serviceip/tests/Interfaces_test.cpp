// The node's interfaces through the system's interface requests, in a network namespace of
// the test's own: the interface list of two veth pairs with aliases and a link down, an entry
// gone before it is read, aliases set and announced (the frames captured on the peer end),
// removed, and refused (a base name, a name that does not fit, a netmask the system refuses,
// an address the device carries already, no right to change interfaces, a node that shares
// the machine's network), and an alias set without the right to send frames.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Tessik/serviceip/IpAlias.h"
#include "Tessik/serviceip/NetIfList.h"
#include "Tessik/serviceip/UnArp.h"
#include "Tessik/serviceip/testing/TestInterfaces.h"
#include "platform/base/NodePath.h"
#include "platform/hubnet/testing/PrivateNetwork.h"
#include "platform/rmf/RMErrors.h"

namespace vek_tessik {
namespace {

using serviceip_test::ArpCapture;
using serviceip_test::TestInterfaces;

const dorv_net_test::PrivateNetwork kNetwork = dorv_net_test::enterPrivateNetwork();

const NetIfEntry *find(const NetIfList &list, const std::string &name) {
  auto at = std::find_if(list.begin(), list.end(), [&](const NetIfEntry &e) { return e.name == name; });
  return at == list.end() ? nullptr : &*at;
}

bool carries(const std::string &address) {
  const NetIfList list = getNetIfList();
  return std::any_of(list.begin(), list.end(), [&](const NetIfEntry &e) { return e.address == address; });
}

// The errno and operation of the operation error `action` throws; 0 and "" when none.
std::pair<int, std::string> failureOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const dorv_rmf2v::RMOperError &e) {
    return {e.getErrno(), e.what()};
  }
  return {0, ""};
}

// Runs `action` in a child without the capability; its exit status is the errno of its
// operation error (0 when it succeeded, 255 when the capability stayed).
int withoutCapability(int capability, const std::function<void()> &action) {
  const pid_t child = ::fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(255);
    data[capability / 32].effective &= ~(1u << (capability % 32));
    data[capability / 32].permitted &= ~(1u << (capability % 32));
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(255);
    ::_exit(failureOf(action).first);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

class InterfacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kNetwork.entered) GTEST_SKIP() << kNetwork.why;
    interfaces_.emplace();
    interfaces_->addPair("a0", "b0", "10.30.0.1/24");
    interfaces_->addPair("a1", "b1", "10.40.0.1/16");
  }
  void TearDown() override { interfaces_.reset(); }
  std::optional<TestInterfaces> interfaces_;
};

TEST_F(InterfacesTest, TheListHasAnEntryPerAddressWithItsDevicesFlagsAndLinksThatAreDown) {
  interfaces_->addAddress("a0", "10.30.0.5/24", "a0:0");
  interfaces_->addAddress("a0", "10.99.0.5/16", "a0:1");
  interfaces_->setUp("a1", false);
  const NetIfList list = getNetIfList();
  ASSERT_EQ(list.size(), 4u);
  const struct {
    const char *name, *address, *netmask, *broadcast;
    bool alias, up;
  } expected[] = {
      {"a0", "10.30.0.1", "255.255.255.0", "10.30.0.255", false, true},
      {"a0:0", "10.30.0.5", "255.255.255.0", "10.30.0.255", true, true},
      {"a0:1", "10.99.0.5", "255.255.0.0", "10.99.255.255", true, true},
      {"a1", "10.40.0.1", "255.255.0.0", "10.40.255.255", false, false},
  };
  for (const auto &e : expected) {
    const NetIfEntry *entry = find(list, e.name);
    ASSERT_NE(entry, nullptr) << e.name;
    EXPECT_EQ(entry->family, AF_INET);
    EXPECT_EQ(entry->address, e.address) << e.name;
    EXPECT_EQ(entry->netmask, e.netmask) << e.name;
    EXPECT_EQ(entry->broadcast, e.broadcast) << e.name;
    EXPECT_EQ(entry->destination, "") << e.name;
    EXPECT_EQ(entry->alias, e.alias) << e.name;
    EXPECT_EQ(entry->up(), e.up) << e.name;
    EXPECT_EQ(entry->baseName(), std::string(e.name).substr(0, 2));
  }
  // Each new entry goes in front: the system lists a1 last.
  EXPECT_EQ(list.front().name, "a1");
  EXPECT_EQ(cmpNetIfList(getNetIfList(), list), 0);
  interfaces_->setUp("a1", true);
  EXPECT_EQ(cmpNetIfList(getNetIfList(), list), 1);
  interfaces_->remove("a1");
  EXPECT_EQ(cmpNetIfList(getNetIfList(), list), 1);

  // An address that went between the list and the requests of its entry is left out.
  ifreq gone{}, kept{};
  std::strcpy(gone.ifr_name, "a0:7");
  gone.ifr_addr.sa_family = AF_INET;
  std::strcpy(kept.ifr_name, "a0:0");
  kept.ifr_addr.sa_family = AF_INET;
  const NetIfList read = netIfEntriesOf({gone, kept});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "a0:0");
}

TEST_F(InterfacesTest, AnAliasIsSetAndAnnouncedByTwoGratuitousRequests) {
  ArpCapture capture("b0");
  ha_ip_alias::add4("a0:0", "10.30.0.7", "255.255.255.0", "10.30.0.255");
  const NetIfList list = getNetIfList();
  const NetIfEntry *alias = find(list, "a0:0");
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->address, "10.30.0.7");
  EXPECT_EQ(alias->netmask, "255.255.255.0");
  EXPECT_EQ(alias->broadcast, "10.30.0.255");

  const dorv_net::MacAddress mac = interfaces_->mac("a0");
  std::vector<uint8_t> expected = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};  // destination: every host
  expected.insert(expected.end(), mac.begin(), mac.end());               // source
  for (uint8_t b : {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01}) expected.push_back(b);
  expected.insert(expected.end(), mac.begin(), mac.end());  // sender hardware address
  for (uint8_t b : {10, 30, 0, 7}) expected.push_back(b);   // sender protocol address
  for (int i = 0; i < 6; ++i) expected.push_back(0);        // target hardware: zero
  for (uint8_t b : {10, 30, 0, 7}) expected.push_back(b);   // target protocol address
  ASSERT_EQ(expected.size(), UNARP_FRAME_SIZE);
  for (int n = 0; n < 2; ++n) {
    std::optional<std::vector<uint8_t>> frame = capture.next();
    ASSERT_TRUE(frame) << "frame " << n;
    EXPECT_EQ(*frame, expected) << "frame " << n;
    std::optional<dorv_net::ArpFrame> parsed = dorv_net::parseArpFrame(frame->data(), frame->size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->operation, dorv_net::ARP_REQUEST);
    EXPECT_EQ(dorv_net::ipv4Text(parsed->senderIp), "10.30.0.7");
  }
  // A reply answers with the interface's hardware address as the target too.
  const auto reply = UnArp("a0:0", UNARP_REPLY).frame();
  EXPECT_EQ(reply[21], UNARP_REPLY);
  EXPECT_TRUE(std::equal(mac.begin(), mac.end(), reply.begin() + 32));
}

TEST_F(InterfacesTest, RemovalsTakeOnlyTheAliasNamed) {
  interfaces_->addAddress("a0", "10.30.0.5/24", "a0:0");
  interfaces_->addAddress("a0", "10.99.0.5/16", "a0:1");
  ha_ip_alias::del4("a0:1", "10.99.0.5");
  EXPECT_FALSE(carries("10.99.0.5"));
  EXPECT_TRUE(carries("10.30.0.5"));
  const struct {
    const char *alias;
    int error;
    const char *operation;
  } refused[] = {
      {"a0:1", EADDRNOTAVAIL, "operation ioctl of ha_ip_alias::del4"},  // gone already
      {"a9:0", ENODEV, "operation ioctl of ha_ip_alias::del4"},
      {"a0", EINVAL, "operation alias name of ha_ip_alias::del4"},  // a base interface
      {"abcdefghijklmno:0", EINVAL, "operation alias name"},        // does not fit
  };
  for (const auto &r : refused) {
    const auto [error, message] = failureOf([&] { ha_ip_alias::del4(r.alias, ""); });
    EXPECT_EQ(error, r.error) << r.alias;
    EXPECT_NE(message.find(r.operation), std::string::npos) << message;
  }
  EXPECT_TRUE(find(getNetIfList(), "a0")->up()) << "the base interface stays up";
}

TEST_F(InterfacesTest, ASetThatCannotBeWholeLeavesNothing) {
  interfaces_->addAddress("a0", "10.30.0.5/24", "a0:0");
  const struct {
    const char *alias, *address, *netmask;
    int error;
  } cases[] = {
      {"a0:3", "10.50.0.5", "255.0.255.0", EINVAL},    // the system refuses the netmask
      {"a0:4", "10.30.0.5", "255.255.255.0", EEXIST},  // a0:0 carries the address already
      {"a9:0", "10.50.0.6", "255.255.255.0", ENODEV},  // no such interface
      {"a0", "10.50.0.7", "255.255.255.0", EINVAL},    // a base interface
      {"abcdefghijklmno:0", "10.50.0.8", "255.255.255.0", EINVAL},
  };
  for (const auto &c : cases) {
    const NetIfList before = getNetIfList();
    const auto [error, message] = failureOf([&] { ha_ip_alias::add4(c.alias, c.address, c.netmask, ""); });
    EXPECT_EQ(error, c.error) << c.alias;
    EXPECT_NE(message.find("ha_ip_alias::add4"), std::string::npos) << message;
    EXPECT_EQ(cmpNetIfList(getNetIfList(), before), 0) << c.alias;
  }
}

TEST_F(InterfacesTest, WithoutTheRightToChangeInterfacesNothingIsSet) {
  EXPECT_EQ(withoutCapability(CAP_NET_ADMIN, [] { ha_ip_alias::add4("a0:0", "10.30.0.7", "255.255.255.0", ""); }),
            EPERM);
  EXPECT_FALSE(carries("10.30.0.7"));
  interfaces_->addAddress("a0", "10.30.0.5/24", "a0:0");
  EXPECT_EQ(withoutCapability(CAP_NET_ADMIN, [] { ha_ip_alias::del4("a0:0", ""); }), EPERM);
  EXPECT_TRUE(carries("10.30.0.5"));
}

// The alias is set all the same, and no frame goes out (the parent's own frame is the
// first to arrive).
TEST_F(InterfacesTest, WithoutTheRightToSendFramesTheAliasIsSetUnannounced) {
  ArpCapture capture("b0");
  EXPECT_EQ(withoutCapability(CAP_NET_RAW, [] { ha_ip_alias::add4("a0:0", "10.30.0.7", "255.255.255.0", ""); }), 0);
  EXPECT_TRUE(carries("10.30.0.7"));
  UnArp("a0", UNARP_REQUEST).send(1);
  std::optional<std::vector<uint8_t>> first = capture.next();
  ASSERT_TRUE(first);
  std::optional<dorv_net::ArpFrame> parsed = dorv_net::parseArpFrame(first->data(), first->size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(dorv_net::ipv4Text(parsed->senderIp), "10.30.0.1");
}

TEST_F(InterfacesTest, ANodeThatSharesTheMachinesNetworkChangesNothing) {
  interfaces_->addAddress("a0", "10.30.0.5/24", "a0:0");
  const NetIfList before = getNetIfList();
  ::setenv(dorv_base::NODE_NETWORK_ENV, dorv_base::NODE_NETWORK_SHARED, 1);
  ArpCapture capture("b0");
  for (const std::function<void()> &change : std::vector<std::function<void()>>{
           [] { ha_ip_alias::add4("a0:1", "10.30.0.7", "255.255.255.0", ""); }, [] { ha_ip_alias::del4("a0:0", ""); },
           [] { UnArp("a0", UNARP_REQUEST).send(2); }}) {
    try {
      change();
      ADD_FAILURE() << "not refused";
    } catch (const dorv_base::CErrorException &e) {
      EXPECT_NE(std::string(e.what()).find("shares the machine's network"), std::string::npos) << e.what();
    }
  }
  ::unsetenv(dorv_base::NODE_NETWORK_ENV);
  EXPECT_EQ(cmpNetIfList(getNetIfList(), before), 0);
  EXPECT_FALSE(capture.next(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vek_tessik
