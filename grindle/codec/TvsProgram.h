#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/language/InstructionDescriptor.h"
#include "grindle/codec/TvsError.h"

namespace ZelGrindle {

using Word = ZelDataVector::Word;

// An operand value as the text form writes it, before it becomes words.
struct TvsValue {
  enum Kind {
    vkNumber,  // number
    vkString,  // text
    vkNull,    // the null string, or the null time stamp
    vkName,    // a keyword or an instruction name: text
    vkStamp,   // a time stamp: number holds the date word, time the time word
    vkTuple,   // "(...)": items
    vkArray    // "[...]": items
  };
  Kind kind = vkNull;
  std::int64_t number = 0;
  std::uint32_t time = 0;
  std::string text;
  std::vector<TvsValue> items;
  TvsPosition where;

  static TvsValue ofNumber(std::int64_t n) {
    TvsValue v;
    v.kind = vkNumber;
    v.number = n;
    return v;
  }
  static TvsValue ofString(std::string t) {
    TvsValue v;
    v.kind = vkString;
    v.text = std::move(t);
    return v;
  }
  static TvsValue ofList(Kind kind, std::vector<TvsValue> items) {
    TvsValue v;
    v.kind = kind;
    v.items = std::move(items);
    return v;
  }
};

struct TvsRun;

// One instruction: its row of the instruction table, one value per operand of the row in
// table order, and for AddGlobalProcedure the embedded run.
struct TvsInstruction {
  const ZelPCode::InstructionDescriptor *descriptor = nullptr;
  std::vector<TvsValue> operands;
  std::shared_ptr<TvsRun> nested;
  TvsPosition where;
  Word uOffset = 0;  // decoded records: byte offset in the instruction sub-vector
};

struct TvsProcedure {
  std::string id;
  std::vector<TvsInstruction> instructions;
  TvsPosition where;
};

// A table sub-vector: an event table when it has a cluster (a string or null).
struct TvsTable {
  struct Row {
    std::vector<TvsValue> fixed;
    std::vector<std::vector<TvsValue>> blocks;
  };
  Word uTableId = 0;
  Word uScopeId = 0;
  std::optional<TvsValue> cluster;
  std::vector<std::pair<Word, TvsValue>> fixedColumns;  // column id, qualifier (string or null)
  std::vector<Word> blockColumns;
  std::vector<Row> rows;
  TvsPosition where;
};

// A run of sub-vectors: the procedure (at most one) and the tables.
struct TvsRun {
  std::optional<TvsProcedure> procedure;
  std::vector<TvsTable> tables;
};

// A whole engine program or data vector.
struct TvsProgram {
  std::optional<std::string> signature;
  TvsRun run;
};

}  // namespace ZelGrindle
