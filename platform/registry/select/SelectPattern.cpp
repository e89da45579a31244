#include "platform/registry/select/internal/SelectPattern.h"

#include <stdexcept>

namespace dorv_select {

SelectPattern::SelectPattern(const std::string &pattern) {
  const int rc = regcomp(&regex_, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
  if (rc != 0) {
    char reason[256];
    regerror(rc, &regex_, reason, sizeof reason);
    regfree(&regex_);
    throw std::invalid_argument(reason);
  }
}

SelectPattern::~SelectPattern() { regfree(&regex_); }

bool SelectPattern::matches(const std::string &text) const {
  return regexec(&regex_, text.c_str(), 0, nullptr, 0) == 0;
}

}  // namespace dorv_select
