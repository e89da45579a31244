#pragma once
// A failure of a dorvctl verb: printed as one line "dorvctl: <reason>", exit status 1.
#include <stdexcept>

namespace dorv_cli {

class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dorv_cli
