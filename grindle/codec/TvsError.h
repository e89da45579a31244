#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace ZelGrindle {

// Where a piece of program text comes from: file, line and column (both from 1), and for
// text produced by a macro the place of the call.
struct TvsPosition {
  std::shared_ptr<const std::string> file;
  unsigned line = 0;
  unsigned column = 0;
  std::shared_ptr<const TvsPosition> expandedAt;

  // "file:line:column", followed by " (in macro called at ...)" for the innermost calls.
  static constexpr unsigned cv_uShownCalls = 3;
  std::string describe() const;
};

// A program that cannot be read or encoded; the text starts with the position.
class TvsError : public std::runtime_error {
 public:
  TvsError(const TvsPosition &where, const std::string &message)
      : std::runtime_error(where.describe() + ": " + message) {}
  explicit TvsError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace ZelGrindle
