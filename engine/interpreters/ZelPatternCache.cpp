/*
 * Compiles filter patterns on first use, keeps the outcome by pattern text and matches subjects
 * against it.
 */
#include "engine/interpreters/ZelPatternCache.h"

#include <cstring>

const regex_t *ZelPatternCache::compiled(const char *pattern) {
  if (pattern == nullptr || std::strlen(pattern) > ZelDataVector::cv_uMaxPatternLength) return nullptr;
  auto found = iv_collOfPatterns.find(pattern);
  if (found == iv_collOfPatterns.end()) {
    if (iv_collOfPatterns.size() >= cv_uMaxPatterns) iv_collOfPatterns.clear();
    auto entry = std::make_unique<Compiled>();
    // A pattern that fails to compile is kept too, marked invalid, so it is not compiled again for
    // each resource. The mark also keeps the destructor from freeing an unusable regex.
    entry->fValid = regcomp(&entry->regex, pattern, REG_EXTENDED | REG_NOSUB) == 0;
    found = iv_collOfPatterns.emplace(pattern, std::move(entry)).first;
  }
  return found->second->fValid ? &found->second->regex : nullptr;
}

bool ZelPatternCache::matches(const char *pattern, const char *subject) {
  if (subject == nullptr) return false;
  const regex_t *regex = compiled(pattern);
  return regex != nullptr && regexec(regex, subject, 0, nullptr, 0) == 0;
}
