#pragma once
#include <stdexcept>

namespace dorv_registry {

// A registry operation that could not be done: the database cannot be opened or written,
// a table or column does not exist, a value does not fit its column, an update buffer is
// damaged. The message says which.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dorv_registry
