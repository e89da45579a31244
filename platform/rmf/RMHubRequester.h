#pragma once
// Sends framework requests through dorvd to the resource manager serving the request's
// class on a node, and returns the manager's answers. Where the platform answers in the
// manager's place (node down, manager gone, class not served, no answer in time) the
// result is one error answer of the request's kind (RMErrorOfHubCode), as the framework
// gives it. Any number of threads may send over one connection.
#include <chrono>
#include <string>
#include <vector>

#include "platform/hubclient/HubClient.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"

namespace dorv_rmf2v {

class RMHubRequester {
 public:
  explicit RMHubRequester(dorv_hub::HubClient &hub,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60))
      : hub_(hub), timeout_(timeout) {}

  // The answers, in order, of the request to the manager of its class on `node`.
  std::vector<RMAnswer> send(const std::string &node, const RMRequest &request);

 private:
  dorv_hub::HubClient &hub_;
  std::chrono::milliseconds timeout_;
};

}  // namespace dorv_rmf2v
