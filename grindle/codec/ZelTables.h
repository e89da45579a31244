#pragma once
// Reloading the engine-file library's tables from files. The library's tables are built in:
// the variable table (var_htab_l, which the event publisher reads at any time) and the
// instruction table, which is the engine's own. No text format of table files is defined,
// so the library reads none: these calls refuse every path, return null, leave `*table` as
// it is and say why in zel_lastError. The built-in tables stay.
#include "grindle/stream/ZelStream.h"

extern "C" {

// Variable table from `path`; `*table` would receive its lookup by column id.
zel_hashTable *zel_create_varpool(const char *path, zel_hashTable **table, int flags);

// Instruction table from the instruction and compiled-instruction files; `*table` would
// receive its lookup by opcode.
zel_hashTable *zel_create_instpool(const char *instructionPath, const char *compiledPath, zel_hashTable **table,
                                   int flags);

}  // extern "C"
