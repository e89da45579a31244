/*
 * Splits the number into its high and low byte: 258 gives 127.0.1.2.
 */
#include "platform/hubclient/NodeAddress.h"

namespace dorv_hub {

std::string nodeAddress(uint16_t number) {
  return "127.0." + std::to_string(number / 256) + "." + std::to_string(number % 256);
}

}  // namespace dorv_hub
