#pragma once
// A request dorvd understood but cannot carry out (unknown node, node already up, ...);
// the requester gets the code and the message, the connection stays.
#include <stdexcept>
#include <string>

#include "platform/hubclient/HubProtocol.h"

namespace dorv_hub {

class RequestRefused : public std::runtime_error {
 public:
  RequestRefused(ErrorCode code, const std::string &what) : std::runtime_error(what), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace dorv_hub
