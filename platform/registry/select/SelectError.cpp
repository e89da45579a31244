/*
 * Builds the full message for what() while keeping the position and the bare reason for callers.
 */
#include "platform/registry/select/SelectError.h"

namespace dorv_select {

SelectError::SelectError(size_t position, const std::string &reason)
    : std::runtime_error("select string error at position " + std::to_string(position) + ": " +
                         reason),
      position_(position),
      reason_(reason) {}

}  // namespace dorv_select
