/*
 * Walks the list text entry by entry and compares each whole entry with the name.
 */
#include "engine/binder/NameList.h"

#include <cstring>

namespace zelbind {

namespace {
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }
}  // namespace

bool name_list_contains(const char *list, const char *name) {
  if (!list || !name || !*name) return false;
  const std::size_t length = std::strlen(name);
  const char *p = list;
  while (*p) {
    while (*p && is_separator(*p)) ++p;
    const char *start = p;
    while (*p && !is_separator(*p)) ++p;
    // Without the length test node1 would match the start of node10. Trailing separators leave an
    // empty entry, which cannot match because the name is not empty.
    if (static_cast<std::size_t>(p - start) == length && std::strncmp(start, name, length) == 0) return true;
  }
  return false;
}

}  // namespace zelbind
