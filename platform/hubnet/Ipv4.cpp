/*
 * Converts IPv4 addresses and blocks between text and host-order integers, so that masks and
 * ranges are plain arithmetic. parseIpv4Block() lets no host bits into `network`, which contains()
 * and host() count on.
 */
#include "platform/hubnet/Ipv4.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace dorv_net {

std::optional<uint32_t> parseIpv4(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  // inet_pton() needs a terminated string, which a string_view need not be.
  const std::string copy(text);
  in_addr address{};
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::string ipv4Text(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::string maskText(unsigned prefix) { return ipv4Text(Ipv4Block{0, prefix}.mask()); }

std::optional<uint32_t> Ipv4Block::host(uint32_t number) const {
  const uint64_t address = uint64_t{network} + number;
  if (address > UINT32_MAX || !contains(static_cast<uint32_t>(address)) || address == broadcast()) return std::nullopt;
  return static_cast<uint32_t>(address);
}

std::string Ipv4Block::text() const { return ipv4Text(network) + "/" + std::to_string(prefix); }

Ipv4Block parseIpv4Block(std::string_view text) {
  const std::string shown(text);
  const size_t slash = text.find('/');
  std::optional<uint32_t> address = parseIpv4(text.substr(0, slash));
  // Without a slash the length stays empty and is refused below.
  const std::string_view length = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  // Two digits at most also keep stoul() within range.
  if (!address || length.empty() || length.size() > 2 || length.find_first_not_of("0123456789") != std::string_view::npos)
    throw std::invalid_argument("'" + shown + "' is not an IPv4 block a.b.c.d/p");
  Ipv4Block block{*address, static_cast<unsigned>(std::stoul(std::string(length)))};
  if (block.prefix < MIN_PREFIX || block.prefix > MAX_PREFIX)
    throw std::invalid_argument("the prefix of " + shown + " is outside " + std::to_string(MIN_PREFIX) + ".." +
                                std::to_string(MAX_PREFIX));
  if ((block.network & block.mask()) != block.network) {
    Ipv4Block own{block.network & block.mask(), block.prefix};
    throw std::invalid_argument(shown + " is not the address of its block (" + own.text() + ")");
  }
  return block;
}

}  // namespace dorv_net
