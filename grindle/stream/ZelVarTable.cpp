#include <cstdint>

#include "grindle/stream/ZelStream.h"

// The built-in variable table: the columns of the engine's event tables under the names the
// publisher gives its cells. Fixed columns: event family and type; each repeated group is
// one event parameter with its kind, qualifier (variable id), number and text.
struct zel_hashTable {
  struct Entry {
    std::uint32_t uColumnId;
    const char *szName;
  };
  const Entry *pEntries;
  unsigned uNumOfEntries;
};

namespace {

const zel_hashTable::Entry cv_eventColumns[] = {
    {0x16010, "cols.EventFamily"},   {0x16020, "cols.EventType"},         {0x16040, "cols.EventParaType"},
    {0x16051, "cols.EventParaQual"}, {0x16060, "cols.EventParmIntVal"},   {0x16071, "cols.EventParmStringVal"},
    {0x16081, "cols.EventSubscriber"}};

zel_hashTable cv_varTable{cv_eventColumns, sizeof cv_eventColumns / sizeof cv_eventColumns[0]};

}  // namespace

zel_hashTable *var_htab_l = &cv_varTable;

// The table is built in: there is nothing to set up or release, so that any thread may read
// it at any time.
void zel_init() {}

void zel_destroy() {}

const char *zel_getTableVar(const zel_hashTable *table, std::uint32_t columnId, int) {
  if (!table) return nullptr;
  for (unsigned i = 0; i < table->uNumOfEntries; ++i)
    if (table->pEntries[i].uColumnId == columnId) return table->pEntries[i].szName;
  return nullptr;
}
