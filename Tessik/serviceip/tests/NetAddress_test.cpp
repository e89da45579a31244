// Address texts of service IPs: what parses, the canonical form, subnet ids, host addresses
// and netmasks.
#include "Tessik/serviceip/NetAddress.h"

#include <gtest/gtest.h>

namespace vek_tessik {
namespace {

TEST(NetAddress, TextsParseAsTheClassicParsersTakeThem) {
  const struct {
    const char *text;
    bool ok;
    const char *canonical;
    bool host;
  } cases[] = {
      {"10.30.0.5", true, "10.30.0.5", true},
      {"10.1", true, "10.0.0.1", true},        // fewer parts: the last fills the rest
      {"0x0a.1.2.3", true, "10.1.2.3", true},  // hexadecimal parts
      {"fe80::1", true, "fe80::1", true},      // IPv6 stays as written
      {"fe80::1::2", false, "fe80::1::2", false},
      {"10.30.0.256", false, "0.0.0.0", false},
      {"host", false, "0.0.0.0", false},
      {"", false, "0.0.0.0", false},
      {"0.0.0.0", true, "0.0.0.0", false},
      {"255.255.255.255", true, "255.255.255.255", false},
      {"224.0.0.1", true, "224.0.0.1", false},
      {"240.1.1.1", true, "240.1.1.1", false},
      {"223.255.255.254", true, "223.255.255.254", true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(isNetAddrOk(c.text), c.ok) << c.text;
    EXPECT_EQ(canonicalAddress(c.text), c.canonical) << c.text;
    EXPECT_EQ(isHostAddress(c.text), c.host) << c.text;
  }
}

TEST(NetAddress, SubnetIdsAreTheBytewiseAnd) {
  const struct {
    const char *address, *netmask, *subnet;
  } cases[] = {
      {"10.30.0.5", "255.255.255.0", "10.30.0.0"},
      {"10.30.0.5", "255.254.0.0", "10.30.0.0"},
      {"198.19.7.9", "255.254.0.0", "198.18.0.0"},
      {"10.1", "255.0.0.0", "10.0.0.0"},
      {"fe80::1:2", "ffff:ffff::", "fe80::"},
      {"fe80::1", "255.255.0.0", ""},  // an IPv6 address needs an IPv6 netmask
      {"10.30.0.5", "mask", ""},
      {"x", "255.255.255.0", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(computeSubnetId(c.address, c.netmask), c.subnet) << c.address << " " << c.netmask;
}

TEST(NetAddress, NetmasksHaveTheirOneBitsFirst) {
  for (const char *good : {"255.255.255.0", "255.254.0.0", "128.0.0.0", "255.255.255.255", "ffff:ffff::"})
    EXPECT_TRUE(isContiguousNetmask(good)) << good;
  for (const char *bad : {"255.0.255.0", "0.0.0.0", "0.255.255.255", "255.255.255.1", "mask", "::"})
    EXPECT_FALSE(isContiguousNetmask(bad)) << bad;
}

}  // namespace
}  // namespace vek_tessik
