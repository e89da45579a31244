/*
 * Joins step and system error text, keeping both parts for callers.
 */
#include "platform/hubnet/NetError.h"

#include <cstring>

namespace dorv_net {

NetError::NetError(const std::string &step, int error)
    : std::runtime_error(step + ": " + std::strerror(error)), step_(step), error_(error) {}

}  // namespace dorv_net
