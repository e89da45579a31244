/*
 * Both calls end in refuse, which sets one fixed failure text and returns null; no argument is
 * read.
 */
#include "grindle/codec/ZelTables.h"

#include "grindle/codec/ZelError.h"

namespace {

zel_hashTable *refuse() {
  ZelGrindle::setLastError("the variable and instruction tables are built into the library");
  return nullptr;
}

}  // namespace

zel_hashTable *zel_create_varpool(const char *, zel_hashTable **, int) { return refuse(); }

zel_hashTable *zel_create_instpool(const char *, const char *, zel_hashTable **, int) { return refuse(); }
