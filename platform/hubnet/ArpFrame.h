#pragma once
// ARP frames for IPv4 over Ethernet as they pass on a segment: 42 bytes, the Ethernet
// header and the ARP packet, in network byte order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/hubnet/MacAddress.h"

namespace dorv_net {

inline constexpr size_t ARP_FRAME_SIZE = 42;
inline constexpr uint16_t ARP_REQUEST = 1, ARP_REPLY = 2;

struct ArpFrame {
  MacAddress destination{};
  MacAddress source{};
  uint16_t operation = ARP_REQUEST;
  MacAddress senderMac{};
  uint32_t senderIp = 0;  // host byte order
  MacAddress targetMac{};
  uint32_t targetIp = 0;

  std::array<uint8_t, ARP_FRAME_SIZE> bytes() const;
  // A gratuitous request announcing `ip` at `mac` to the whole segment.
  static ArpFrame announcement(const MacAddress &mac, uint32_t ip);
};

// The frame in `data`, or none when it is not an Ethernet ARP frame for IPv4.
std::optional<ArpFrame> parseArpFrame(const uint8_t *data, size_t length);

}  // namespace dorv_net
