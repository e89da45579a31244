/*
 * String functions for zero-terminated ors_wchar_t text, modelled on the C library's
 * wide-character functions. Lengths and limits count units, not bytes, and no function allocates:
 * results point into the caller's strings. The search and token functions are built on ors_wcsspn
 * and ors_wcscspn.
 */
#include "event_delivery/codeset/CodeSet.h"

namespace {

// The terminator is never a member of the set, so callers must test for the end of their own
// string.
bool contains(const ors_wchar_t *set, ors_wchar_t c) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

}  // namespace

extern "C" {

size_t ors_wcslen(const ors_wchar_t *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

size_t ors_wcsnlen(const ors_wchar_t *s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

ors_wchar_t *ors_wcscpy(ors_wchar_t *to, const ors_wchar_t *from) {
  ors_wchar_t *at = to;
  while ((*at++ = *from++)) {
  }
  return to;
}

ors_wchar_t *ors_wcscat(ors_wchar_t *to, const ors_wchar_t *from) {
  ors_wcscpy(to + ors_wcslen(to), from);
  return to;
}

// Writes exactly n units. With n or more units in `from`, no terminator is written.
ors_wchar_t *ors_wcsncpy(ors_wchar_t *to, const ors_wchar_t *from, size_t n) {
  size_t i = 0;
  for (; i < n && from[i]; ++i) to[i] = from[i];
  for (; i < n; ++i) to[i] = 0;
  return to;
}

// Unlike ors_wcsncpy this terminates the result, so `to` needs room for n + 1 units after its
// present text.
ors_wchar_t *ors_wcsncat(ors_wchar_t *to, const ors_wchar_t *from, size_t n) {
  ors_wchar_t *at = to + ors_wcslen(to);
  size_t i = 0;
  for (; i < n && from[i]; ++i) at[i] = from[i];
  at[i] = 0;
  return to;
}

int ors_wcsncmp(const ors_wchar_t *a, const ors_wchar_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

ors_wchar_t *ors_wcschr(const ors_wchar_t *s, ors_wchar_t c) {
  for (;; ++s) {
    // Compared before the end test, so searching for 0 finds the terminator.
    if (*s == c) return const_cast<ors_wchar_t *>(s);
    if (!*s) return nullptr;
  }
}

ors_wchar_t *ors_wcsrchr(const ors_wchar_t *s, ors_wchar_t c) {
  const ors_wchar_t *found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return const_cast<ors_wchar_t *>(found);
  }
}

size_t ors_wcsspn(const ors_wchar_t *s, const ors_wchar_t *accept) {
  size_t n = 0;
  while (s[n] && contains(accept, s[n])) ++n;
  return n;
}

size_t ors_wcscspn(const ors_wchar_t *s, const ors_wchar_t *reject) {
  size_t n = 0;
  while (s[n] && !contains(reject, s[n])) ++n;
  return n;
}

ors_wchar_t *ors_wcspbrk(const ors_wchar_t *s, const ors_wchar_t *accept) {
  s += ors_wcscspn(s, accept);
  return *s ? const_cast<ors_wchar_t *>(s) : nullptr;
}

// Cuts the string in place and keeps its progress in *position; pass null for `s` to go on.
// Delimiters in a row count as one: "a,,b" with "," gives "a", "b" and then null.
ors_wchar_t *ors_wcstok(ors_wchar_t *s, const ors_wchar_t *delimiters, ors_wchar_t **position) {
  if (!s) s = *position;
  if (!s) return nullptr;
  s += ors_wcsspn(s, delimiters);
  if (!*s) {
    *position = s;
    return nullptr;
  }
  ors_wchar_t *end = s + ors_wcscspn(s, delimiters);
  // Steps past the delimiter it overwrites, but stays on the terminator at the end of the text, so
  // the next call finds no token.
  if (*end) *end++ = 0;
  *position = end;
  return s;
}

ors_wchar_t *ors_wcswcs(const ors_wchar_t *haystack, const ors_wchar_t *needle) {
  size_t n = ors_wcslen(needle);
  if (!n) return const_cast<ors_wchar_t *>(haystack);
  // The comparison cannot run past the haystack, since its terminator differs from every one of
  // the needle's n units.
  for (; *haystack; ++haystack)
    if (ors_wcsncmp(haystack, needle, n) == 0) return const_cast<ors_wchar_t *>(haystack);
  return nullptr;
}

}  // extern "C"
