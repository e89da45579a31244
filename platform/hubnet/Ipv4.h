#pragma once
// IPv4 addresses, held in host byte order, and address blocks written "a.b.c.d/p".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv_net {

// A dotted-quad address ("198.18.0.1"), or none.
std::optional<uint32_t> parseIpv4(std::string_view text);
std::string ipv4Text(uint32_t address);
// The mask of a prefix length as a dotted quad ("255.254.0.0" for 15).
std::string maskText(unsigned prefix);

struct Ipv4Block {
  uint32_t network = 0;
  unsigned prefix = 0;

  uint32_t mask() const { return prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix); }
  uint32_t broadcast() const { return network | ~mask(); }
  bool contains(uint32_t address) const { return (address & mask()) == network; }
  bool overlaps(const Ipv4Block &other) const { return contains(other.network) || other.contains(network); }
  // The address of host `number`: the network address plus the number; none when that falls
  // outside the block or on its broadcast address.
  std::optional<uint32_t> host(uint32_t number) const;
  std::string text() const;
  bool operator==(const Ipv4Block &) const = default;
};

// Prefixes a block of node networks may have.
inline constexpr unsigned MIN_PREFIX = 8, MAX_PREFIX = 30;

// The block "a.b.c.d/p" whose address is its own network address and whose prefix is within
// MIN_PREFIX..MAX_PREFIX. Throws std::invalid_argument with the reason.
Ipv4Block parseIpv4Block(std::string_view text);

}  // namespace dorv_net
