/*
 * Writes a hardware address as lowercase hex pairs.
 */
#include "platform/hubnet/MacAddress.h"

#include <cstdio>

namespace dorv_net {

std::string macText(const MacAddress &mac) {
  // 17 characters and the terminating NUL.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace dorv_net
