#pragma once
// A compiled pattern of the "=~" operator: an extended regular expression matched in time
// linear in the text (RE2), whose compiled program is bounded in memory.
//
// The syntax is POSIX extended regular expressions as far as RE2 shares it: alternation,
// grouping, "*", "+", "?", bounded repetition "{n,m}" (n and m at most 1000), anchors "^"
// and "$" at the ends of the text, "." matching any byte (a newline too), bracket
// expressions with ranges, negation and the named classes ("[[:alpha:]]"). Texts are
// matched byte by byte, as in the C locale; an escaped operator ("\.", "\(") stands for
// itself. What differs from POSIX regcomp: back references ("\1"), which ERE does not
// define but some libraries accept, are refused, and so are other escaped letters and
// digits ("\d", "\w", "\b"); collating elements ("[[.a.]]") and equivalence classes
// ("[[=a=]]") are not understood (read as plain bracket members); counted repetitions
// beyond 1000 in all, and patterns whose program exceeds MAX_MEMORY, are refused.
#include <memory>
#include <string>

namespace re2 {
class RE2;
}

namespace dorv_select {

class SelectPattern {
 public:
  // Longest pattern accepted, in bytes.
  static constexpr size_t MAX_LENGTH = 1024;
  // Memory the compiled program and its matching may take.
  static constexpr int64_t MAX_MEMORY = 1 << 20;

  // Throws std::invalid_argument with the reason when the pattern is invalid, longer than
  // MAX_LENGTH or compiles beyond MAX_MEMORY.
  explicit SelectPattern(const std::string &pattern);
  ~SelectPattern();
  SelectPattern(const SelectPattern &) = delete;
  SelectPattern &operator=(const SelectPattern &) = delete;

  // True when the pattern matches somewhere in the text; safe from several threads.
  bool matches(const std::string &text) const;

 private:
  std::unique_ptr<re2::RE2> regex_;
};

}  // namespace dorv_select
