#pragma once
// A failed step of the node networks: what was being done and the system error, as
// "<step>: <system error text>" ("unshare: Operation not permitted").
#include <stdexcept>
#include <string>

namespace dorv_net {

class NetError : public std::runtime_error {
 public:
  NetError(const std::string &step, int error);
  const std::string &step() const { return step_; }
  int error() const { return error_; }

 private:
  std::string step_;
  int error_;
};

}  // namespace dorv_net
