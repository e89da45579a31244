#pragma once
// A compiled POSIX extended regular expression for the "=~" operator.
#include <regex.h>

#include <string>

namespace dorv_select {

class SelectPattern {
 public:
  // Throws std::invalid_argument with the regex library's reason when the pattern is invalid.
  explicit SelectPattern(const std::string &pattern);
  ~SelectPattern();
  SelectPattern(const SelectPattern &) = delete;
  SelectPattern &operator=(const SelectPattern &) = delete;

  // True when the pattern matches somewhere in the text; safe from several threads.
  bool matches(const std::string &text) const;

 private:
  regex_t regex_;
};

}  // namespace dorv_select
