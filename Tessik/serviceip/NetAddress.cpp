/*
 * Turns address texts into bytes in network order and answers questions about them on those bytes.
 * A ":" in the text picks the family, and both families share one 16-byte buffer whose length
 * tells how many bytes count. A text that does not parse yields no value, which each public
 * function turns into its own answer. Nothing is kept between calls.
 */
#include "Tessik/serviceip/NetAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vek_tessik {
namespace {

using Bytes = std::array<uint8_t, 16>;

struct Parsed {
  int family;
  Bytes bytes{};
  size_t length;
};

bool isIpv6Text(const std::string &text) { return text.find(':') != std::string::npos; }

std::optional<Parsed> parse(const std::string &text, bool asIpv6) {
  Parsed parsed{asIpv6 ? AF_INET6 : AF_INET, {}, asIpv6 ? sizeof(in6_addr) : sizeof(in_addr)};
  if (asIpv6) {
    if (inet_pton(AF_INET6, text.c_str(), parsed.bytes.data()) != 1) return std::nullopt;
  } else {
    in_addr address{};
    if (inet_aton(text.c_str(), &address) == 0) return std::nullopt;
    std::memcpy(parsed.bytes.data(), &address, sizeof address);
  }
  return parsed;
}

std::string textOf(const Parsed &parsed) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(parsed.family, parsed.bytes.data(), text, sizeof text);
  return text;
}

}  // namespace

bool isNetAddrOk(const std::string &text) { return parse(text, isIpv6Text(text)).has_value(); }

std::string canonicalAddress(const std::string &text) {
  if (isIpv6Text(text)) return text;
  std::optional<Parsed> parsed = parse(text, false);
  return parsed ? textOf(*parsed) : "0.0.0.0";
}

std::string computeSubnetId(const std::string &address, const std::string &netmask) {
  const bool ipv6 = isIpv6Text(address);
  // The netmask is read in the family of the address, so an IPv4 mask beside an IPv6 address does
  // not parse and gives "".
  std::optional<Parsed> a = parse(address, ipv6), m = parse(netmask, ipv6);
  if (!a || !m) return "";
  for (size_t i = 0; i < a->length; ++i) a->bytes[i] &= m->bytes[i];
  return textOf(*a);
}

bool isHostAddress(const std::string &text) {
  const bool ipv6 = isIpv6Text(text);
  std::optional<Parsed> parsed = parse(text, ipv6);
  if (!parsed) return false;
  if (ipv6) return true;
  const uint32_t address = (uint32_t{parsed->bytes[0]} << 24) | (uint32_t{parsed->bytes[1]} << 16) |
                           (uint32_t{parsed->bytes[2]} << 8) | parsed->bytes[3];
  return address != 0 && address < 0xe0000000u;
}

bool isContiguousNetmask(const std::string &text) {
  std::optional<Parsed> parsed = parse(text, isIpv6Text(text));
  if (!parsed) return false;
  bool zeroSeen = false, oneSeen = false;
  for (size_t i = 0; i < parsed->length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool one = (parsed->bytes[i] >> bit) & 1;
      if (one && zeroSeen) return false;
      oneSeen = oneSeen || one;
      zeroSeen = zeroSeen || !one;
    }
  }
  return oneSeen;
}

}  // namespace vek_tessik
