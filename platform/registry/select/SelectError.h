#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>

namespace dorv_select {

// A select string that cannot be compiled. `position` is the 1-based character position in
// the string where the fault was found; what() reads
// "select string error at position 7: expected a comparison operator after "Name"".
class SelectError : public std::runtime_error {
 public:
  SelectError(size_t position, const std::string &reason);
  size_t position() const { return position_; }
  const std::string &reason() const { return reason_; }

 private:
  size_t position_;
  std::string reason_;
};

}  // namespace dorv_select
