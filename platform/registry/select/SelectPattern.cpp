/*
 * Compiles a pattern once with fixed RE2 options and then searches texts with it. Refusals are
 * thrown as std::invalid_argument with the reason only, since the pattern's place in the select
 * string is not known here.
 */
#include "platform/registry/select/internal/SelectPattern.h"

#include <re2/re2.h>

#include <stdexcept>

namespace dorv_select {

namespace {
RE2::Options patternOptions() {
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_one_line(true);  // "^" and "$" at the ends of the text only
  options.set_dot_nl(true);
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_max_mem(SelectPattern::MAX_MEMORY);
  options.set_log_errors(false);
  return options;
}
}  // namespace

SelectPattern::SelectPattern(const std::string &pattern) {
  if (pattern.size() > MAX_LENGTH)
    throw std::invalid_argument("longer than " + std::to_string(MAX_LENGTH) + " bytes");
  regex_ = std::make_unique<re2::RE2>(pattern, patternOptions());
  // RE2 records a bad pattern instead of throwing, so it has to be asked before the first match.
  if (!regex_->ok()) throw std::invalid_argument(regex_->error());
}

// Defined here, where RE2 is a complete type; the header only declares it, and unique_ptr could
// not delete it there.
SelectPattern::~SelectPattern() = default;

bool SelectPattern::matches(const std::string &text) const { return RE2::PartialMatch(text, *regex_); }

}  // namespace dorv_select
