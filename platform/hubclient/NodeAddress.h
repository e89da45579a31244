#pragma once
// The loopback address of a simulated node: node number N has 127.0.<N / 256>.<N % 256>, so
// every node of a cluster has an address of its own without touching the machine's network.
#include <cstdint>
#include <string>

namespace dorv_hub {

std::string nodeAddress(uint16_t number);

}  // namespace dorv_hub
