#pragma once
// Failure of a hub connection or request: the connection broke, the hub refused the
// request, or a peer's bytes could not be decoded.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace dorv_hub {

class HubError : public std::runtime_error {
 public:
  explicit HubError(const std::string &what, uint32_t code = 0)
      : std::runtime_error(what), code_(code) {}
  // The hub's error code (HubProtocol.h ErrorCode) when the hub refused a request; 0 for
  // local failures.
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

}  // namespace dorv_hub
