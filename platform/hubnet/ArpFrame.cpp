/*
 * Converts between ArpFrame and its bytes on the wire. bytes() and parseArpFrame() rely on the
 * same fixed offsets, so a change of layout in one needs the same change in the other.
 */
#include "platform/hubnet/ArpFrame.h"

#include <cstring>

namespace dorv_net {

namespace {

constexpr uint16_t ETHERTYPE_ARP = 0x0806, HARDWARE_ETHERNET = 1, PROTOCOL_IPV4 = 0x0800;

// Shifting puts the high byte first whatever the host's byte order: 0x0806 becomes 08 06.
void put16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t *at, uint32_t v) {
  put16(at, static_cast<uint16_t>(v >> 16));
  put16(at + 2, static_cast<uint16_t>(v));
}
uint16_t get16(const uint8_t *at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
uint32_t get32(const uint8_t *at) { return uint32_t{get16(at)} << 16 | get16(at + 2); }

}  // namespace

std::array<uint8_t, ARP_FRAME_SIZE> ArpFrame::bytes() const {
  std::array<uint8_t, ARP_FRAME_SIZE> b{};
  std::memcpy(&b[0], destination.data(), 6);
  std::memcpy(&b[6], source.data(), 6);
  put16(&b[12], ETHERTYPE_ARP);
  put16(&b[14], HARDWARE_ETHERNET);
  put16(&b[16], PROTOCOL_IPV4);
  // Address lengths in bytes, 6 for a MAC and 4 for IPv4; the parser insists on the same two
  // values.
  b[18] = 6;
  b[19] = 4;
  put16(&b[20], operation);
  std::memcpy(&b[22], senderMac.data(), 6);
  put32(&b[28], senderIp);
  std::memcpy(&b[32], targetMac.data(), 6);
  put32(&b[38], targetIp);
  return b;
}

ArpFrame ArpFrame::announcement(const MacAddress &mac, uint32_t ip) {
  ArpFrame f;
  f.destination.fill(0xff);
  f.source = mac;
  f.senderMac = mac;
  f.senderIp = ip;
  // Sender and target being the same address is what makes the request gratuitous; the operation
  // keeps its default and the target MAC stays zero.
  f.targetIp = ip;
  return f;
}

std::optional<ArpFrame> parseArpFrame(const uint8_t *data, size_t length) {
  // The length is tested first, so the reads after it stay inside the data. Longer input, such as
  // a padded frame, is accepted and its tail ignored.
  if (length < ARP_FRAME_SIZE || get16(data + 12) != ETHERTYPE_ARP || get16(data + 14) != HARDWARE_ETHERNET ||
      get16(data + 16) != PROTOCOL_IPV4 || data[18] != 6 || data[19] != 4)
    return std::nullopt;
  ArpFrame f;
  std::memcpy(f.destination.data(), data, 6);
  std::memcpy(f.source.data(), data + 6, 6);
  f.operation = get16(data + 20);
  std::memcpy(f.senderMac.data(), data + 22, 6);
  f.senderIp = get32(data + 28);
  std::memcpy(f.targetMac.data(), data + 32, 6);
  f.targetIp = get32(data + 38);
  return f;
}

}  // namespace dorv_net
