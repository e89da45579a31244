// ARP frames as they pass on a segment: the bytes of an announcement at their offsets, and
// frames read back or refused.
#include "platform/hubnet/ArpFrame.h"

#include <gtest/gtest.h>

#include "platform/hubnet/Ipv4.h"

namespace {

using namespace dorv_net;

TEST(ArpFrame, AnAnnouncementHasTheBytesOfAGratuitousRequestAndReadsBack) {
  const MacAddress mac = {0x02, 0x44, 0x00, 0x01, 0x00, 0x03};
  const ArpFrame frame = ArpFrame::announcement(mac, *parseIpv4("198.18.0.3"));
  const auto b = frame.bytes();
  const uint8_t expected[ARP_FRAME_SIZE] = {
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x44, 0x00, 0x01, 0x00, 0x03,  // destination, source
      0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01,                  // ARP, Ethernet, IPv4, request
      0x02, 0x44, 0x00, 0x01, 0x00, 0x03, 198, 18, 0, 3,                      // sender
      0, 0, 0, 0, 0, 0, 198, 18, 0, 3};                                       // target
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), std::vector<uint8_t>(expected, expected + ARP_FRAME_SIZE));

  std::optional<ArpFrame> read = parseArpFrame(b.data(), b.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->operation, ARP_REQUEST);
  EXPECT_EQ(read->senderMac, mac);
  EXPECT_EQ(read->targetIp, *parseIpv4("198.18.0.3"));

  EXPECT_FALSE(parseArpFrame(b.data(), ARP_FRAME_SIZE - 1)) << "short";
  auto ipv6 = b;
  ipv6[12] = 0x86;
  ipv6[13] = 0xdd;
  EXPECT_FALSE(parseArpFrame(ipv6.data(), ipv6.size())) << "not ARP";
}

}  // namespace
