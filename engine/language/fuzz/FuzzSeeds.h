/*
 * Assembles three builders with fixed content. Each function first turns its texts into dictionary
 * indexes, uses these as operands or cells, and adds the dictionary ahead of the tables and
 * procedures that refer to it. Nothing becomes bytes here: the builders are returned under a name,
 * and whoever calls build chooses byte order and character set.
 */
#pragma once

// Well-formed vectors of every kind the reader takes, as seeds for fuzzing: procedures with
// every operand kind, tables with blocks and qualifiers, an event table and nested global
// procedures. Opcodes are those of the reader's test instruction set.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/InpMsg.h"
#include "engine/language/VectorBuilder.h"
#include "engine/language/testing/ReaderDoubles.h"

namespace ZelDataVector::testing {
namespace seeds {

using Content = VectorBuilder::Content;

// Lists start with their count: the 2 in opStrings precedes two string indexes, and opAgentOrder
// holds two lists of one. The first timeout word packs 2024, 12 and 31 into 0x07E80C1F. The text
// "foot" takes 8 bytes after the word 4, because its NUL and the padding are stored too.
inline VectorBuilder operands() {
  VectorBuilder b;
  Word id = b.string("var/id"), text = b.string("^on.*$"), label = b.string("LOOP");
  b.addDictionary();
  b.addProcedure("MAIN",
                 {{opString, Content().word(id)},
                  {opLabel, Content().word(label)},
                  {opArray, Content().words({akVars, 1, id, 7, text})},
                  {opArray, Content().words({akOperators, 2, 0x100, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0})},
                  {opArray, Content().words({akEventDataDescrs, 1, 4, id})},
                  {opArray, Content().words({akRelSpecs, 1, id, 1})},
                  {opDates, Content().words({dtCalendar, 1, 0x20240229})},
                  {opIntervals, Content().words({dtWeekDay, 1, 3, 0, 0x08001700, ~0u, ~0u, ~0u, ~0u, 1, 0x12001300,
                                                 ~0u, ~0u, ~0u, ~0u})},
                  {opTimeout, Content().words({(2024u << 16) | (12 << 8) | 31, (23u << 24) | 59999})},
                  {opDescriptor, Content().words({32, 9, 9, 0x80000000, 1, 0x1011, id, 0, 1, text})},
                  {opFootprint, Content().word(4).text("foot")},
                  {opStrings, Content().words({2, id, text})},
                  {opAgentOrder, Content().words({1, id, 1, text})},
                  {opBranch, Content().words({0, label, 0, 0})}});
  return b;
}

inline VectorBuilder tables() {
  VectorBuilder b;
  Word name = b.string("res1"), qualifier = b.string("status/observed"), cluster = b.string("domain");
  VectorBuilder::Table plain;
  plain.uTableId = plain.uScopeId = 3;
  plain.fixedColumns = {{0x1011, 0}, {0x2020, qualifier}};
  // Two rows without blocks, each with one cell per fixed column.
  plain.rows = {{{name, 5}, {}}, {{0, 6}, {}}};
  VectorBuilder::Table blocks;
  blocks.uTableId = blocks.uScopeId = 0x80000105;
  blocks.fEvent = true;
  blocks.uClusterId = cluster;
  blocks.fixedColumns = {{0x16010, 0}, {0x16020, 0}};
  blocks.blockColumns = {0x16040, 0x16051};
  // One row: the fixed cells 1 and 2, then two blocks, each with one cell for either block column.
  blocks.rows = {{{1, 2}, {{4, qualifier}, {0x10011, name}}}};
  b.addDictionary().addTable(plain).addTable(blocks).addProcedure("MAIN", {{opNoop, {}}});
  return b;
}

// Builds from the inside out. Zero levels give just the procedure with opNoop; with 3, three
// opGlobal instructions enclose it, each in a procedure G of its own.
inline VectorBuilder nested(unsigned levels) {
  VectorBuilder inner;
  inner.string("G");
  inner.addDictionary().addProcedure("G", {{opNoop, {}}});
  for (unsigned level = 0; level < levels; ++level) {
    // A copy, so that the assignment to inner below leaves the embedded run as it is.
    auto embedded = std::make_shared<VectorBuilder>(inner);
    VectorBuilder outer;
    // Each level has its own dictionary, so the index must come from the outer builder.
    Word id = outer.string("G");
    // The length word counts itself, the zero word and the run: 108 for a run of 100 bytes.
    outer.addDictionary().addProcedure(
        "G", {{opGlobal, Content().words({id, 0}).lengthToEnd().word(0).run(embedded)}});
    inner = outer;
  }
  return inner;
}

}  // namespace seeds

inline std::vector<std::pair<std::string, VectorBuilder>> fuzzSeeds() {
  return {{"operands", seeds::operands()}, {"tables", seeds::tables()}, {"nested", seeds::nested(3)}};
}

}  // namespace ZelDataVector::testing
