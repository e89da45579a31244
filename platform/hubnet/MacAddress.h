#pragma once
// An Ethernet hardware address.
#include <array>
#include <cstdint>
#include <string>

namespace dorv_net {

using MacAddress = std::array<uint8_t, 6>;

// "02:44:00:00:00:01"
std::string macText(const MacAddress &mac);

}  // namespace dorv_net
