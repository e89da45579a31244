#pragma once
// Compiled filter patterns of a context: a pattern (a POSIX extended regular expression,
// without sub-expression reporting) is compiled the first time a filter uses it and kept,
// so that filtering a selection or a resource's requests compiles each pattern once rather
// than once per resource. Patterns longer than the bound are refused like patterns that do
// not compile: they match nothing.
#include <regex.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/language/PatternLimits.h"

class ZelPatternCache {
 public:
  // Distinct patterns kept; when full, the cache starts again empty.
  static constexpr std::size_t cv_uMaxPatterns = 256;

  ZelPatternCache() = default;
  ZelPatternCache(const ZelPatternCache &) = delete;
  ZelPatternCache &operator=(const ZelPatternCache &) = delete;

  // The compiled pattern, or none when it is too long or does not compile; valid until the
  // next call.
  const regex_t *compiled(const char *pattern);
  // Whether the pattern matches anywhere in the subject; a refused pattern or no subject
  // matches nothing.
  bool matches(const char *pattern, const char *subject);
  std::size_t size() const { return iv_collOfPatterns.size(); }

 private:
  struct Compiled {
    regex_t regex;
    bool fValid = false;
    Compiled() = default;
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;
    ~Compiled() {
      if (fValid) regfree(&regex);
    }
  };

  std::unordered_map<std::string, std::unique_ptr<Compiled>> iv_collOfPatterns;
};
