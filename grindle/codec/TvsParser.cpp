/*
 * Parses the text form of an engine program by recursive descent. Every token passes through the
 * lookahead queue filled by peek() and emptied by take(); parse() hands procedures to parseBody()
 * and tables to parseTable(), and both use parseValue() for what follows an equals sign. Embedded
 * procedures lead back into parseBody(), with a depth counter limiting this recursion and that of
 * brackets. An error is thrown as a TvsError carrying a source position, and no partial program is
 * returned. Operands may be written in any order, but are stored in instruction-table order.
 */
#include "grindle/codec/internal/TvsParser.h"

#include <algorithm>
#include <map>

#include "engine/language/InstructionTable.h"
#include "grindle/codec/internal/TvsNames.h"
#include "grindle/codec/internal/TvsWords.h"

namespace ZelGrindle {
namespace {

using ZelPCode::OperandDescriptor;

// The end of input also closes a line, so the last line needs no newline.
bool atLineEnd(const TvsToken &token) { return token.kind == TvsToken::tkNewline || token.kind == TvsToken::tkEnd; }

// The value an operand has when the program leaves it out, or none when it must be given.
std::optional<TvsValue> defaultValue(const OperandDescriptor &operand) {
  // A default-constructed TvsValue has kind vkNull, so this is the null string.
  if (operand.kind == ZelPCode::okString && operand.has(ZelPCode::ofMayBeNull)) return TvsValue{};
  if (ZelPCode::isArray(operand.kind) && operand.has(ZelPCode::ofMayBeEmpty))
    return TvsValue::ofList(TvsValue::vkArray, {});
  if (operand.has(ZelPCode::ofFilledAtLoad)) return TvsValue::ofNumber(0);
  // The null is a placeholder: parseInstruction() takes it to mean that the embedded procedure
  // uses the id under which it is added.
  if (operand.kind == ZelPCode::okNestedProcedure) return TvsValue{};
  return std::nullopt;
}

}  // namespace

// Scope guard for one level of recursion. Brackets and embedded procedures share the counter, so a
// value such as [(1)] inside one embedded procedure reaches depth three. The destructor gives the
// level back on return and also when a deeper parse throws.
class TvsParser::Nesting {
 public:
  Nesting(TvsParser &parser, const TvsPosition &where, const char *what) : iv_parser(parser) {
    if (++iv_parser.iv_uDepth > cv_uMaxNesting)
      throw TvsError(where, std::string(what) + " nest deeper than " + std::to_string(cv_uMaxNesting));
  }
  ~Nesting() { --iv_parser.iv_uDepth; }
  Nesting(const Nesting &) = delete;
  Nesting &operator=(const Nesting &) = delete;

 private:
  TvsParser &iv_parser;
};

// Reads from the source only until the requested token is queued. Once the end token is queued the
// source is not read again, and a request beyond it yields the end token. The reference points
// into the queue, so it must not be used after take() has removed that token.
const TvsToken &TvsParser::peek(std::size_t ahead) {
  while (iv_ahead.size() <= ahead) {
    if (!iv_ahead.empty() && iv_ahead.back().kind == TvsToken::tkEnd) return iv_ahead.back();
    iv_ahead.push_back(iv_source.next());
  }
  return iv_ahead[ahead];
}

TvsToken TvsParser::take() {
  // The end token is copied and stays queued, so repeated calls keep returning it and loops can
  // test for it at any time.
  if (peek().kind == TvsToken::tkEnd) return iv_ahead.front();
  TvsToken token = std::move(iv_ahead.front());
  iv_ahead.pop_front();
  return token;
}

void TvsParser::expectLineEnd() {
  const TvsToken &token = peek();
  if (!atLineEnd(token)) throw TvsError(token.where, "line end expected, not '" + token.text + "'");
  take();
}

// Accepts the signature, the procedure and the tables in any order at the top level. Empty input
// gives a program without a procedure, which is not an error here.
TvsProgram TvsParser::parse() {
  TvsProgram program;
  while (true) {
    TvsToken token = take();
    if (token.kind == TvsToken::tkEnd) return program;
    if (token.kind == TvsToken::tkNewline) continue;
    if (token.kind == TvsToken::tkDirective && token.text == "signature") {
      TvsToken text = take();
      if (text.kind != TvsToken::tkString) throw TvsError(text.where, "'.signature' needs a string in quotes");
      if (program.signature) throw TvsError(token.where, "the signature is already given");
      program.signature = text.text;
      expectLineEnd();
    } else if (token.is(TvsToken::tkName, "procedure")) {
      if (program.run.procedure) throw TvsError(token.where, "a program has one procedure at its top level");
      TvsProcedure procedure;
      procedure.id = parseId("procedure id");
      procedure.where = token.where;
      expectLineEnd();
      // The procedure must be in place before parseBody() runs, because that method dereferences
      // run.procedure and appends to it.
      program.run.procedure = std::move(procedure);
      parseBody(program.run, false, token.where);
    } else if (token.is(TvsToken::tkName, "table")) {
      program.run.tables.push_back(parseTable(token));
    } else {
      throw TvsError(token.where, "'procedure', 'table' or '.signature' expected, not '" + token.text + "'");
    }
  }
}

std::string TvsParser::parseId(const char *what) {
  TvsToken token = take();
  if (token.kind != TvsToken::tkString && token.kind != TvsToken::tkName)
    throw TvsError(token.where, std::string("a ") + what + " (a name or a string in quotes) expected");
  return token.text;
}

// Reads up to and including the matching end line, filling run.procedure, which the caller must
// have set. The begin position is kept for the error about a missing end, since the place where
// the input stops would not show which block is open.
void TvsParser::parseBody(TvsRun &run, bool nested, const TvsPosition &begin) {
  TvsProcedure &procedure = *run.procedure;
  while (true) {
    TvsToken token = take();
    if (token.kind == TvsToken::tkNewline) continue;
    if (token.kind == TvsToken::tkEnd) throw TvsError(begin, "'end' missing for the block that starts here");
    // The label test comes before the keyword tests, so a name followed by a colon is a label even
    // if it is spelled like an instruction or a keyword. Quotes allow labels that are not plain
    // names.
    if ((token.kind == TvsToken::tkName || token.kind == TvsToken::tkString) && peek().isPunct(':')) {
      take();
      procedure.instructions.push_back(labelInstruction(token));
      expectLineEnd();
      continue;
    }
    if (token.kind != TvsToken::tkName) throw TvsError(token.where, "instruction expected, not '" + token.text + "'");
    if (token.text == "end") {
      expectLineEnd();
      return;
    }
    if (token.text == "table") {
      // Inside an embedded procedure the tables stand before its end line and go into the embedded
      // run; those of the program are read by parse().
      if (!nested) throw TvsError(token.where, "tables of the program stand outside its procedure");
      run.tables.push_back(parseTable(token));
      continue;
    }
    procedure.instructions.push_back(parseInstruction(token));
  }
}

// Builds the instruction for the short form "name:". The label text becomes its only operand; the
// defaults of parseInstruction() are not applied here.
TvsInstruction TvsParser::labelInstruction(const TvsToken &label) {
  TvsInstruction instruction;
  instruction.descriptor = ZelPCode::findInstruction(ZelPCode::instBranchLabel);
  instruction.where = label.where;
  TvsValue id = TvsValue::ofString(label.text);
  id.where = label.where;
  instruction.operands.push_back(std::move(id));
  return instruction;
}

// Works in two passes: the written operands are first collected by name, then one value per table
// operand is appended in table order, either the written one or its default. Code that indexes
// operands by table position relies on this.
TvsInstruction TvsParser::parseInstruction(const TvsToken &name) {
  TvsInstruction instruction;
  instruction.descriptor = ZelPCode::findInstruction(std::string_view(name.text));
  instruction.where = name.where;
  if (!instruction.descriptor) throw TvsError(name.where, "unknown instruction '" + name.text + "'");
  auto operands = instruction.descriptor->getOperands();
  std::map<std::string, TvsValue> given;
  while (!atLineEnd(peek())) {
    TvsToken key = take();
    if (key.kind != TvsToken::tkName || !peek().isPunct('='))
      throw TvsError(key.where, "operand name=value expected, not '" + key.text + "'");
    take();
    const auto &names = operandNames(*instruction.descriptor);
    if (std::find(names.begin(), names.end(), key.text) == names.end()) throw TvsError(key.where, name.text + " has no operand '" + key.text + "'");
    // Without this test a second value would silently replace the first in the map.
    if (given.count(key.text)) throw TvsError(key.where, "operand '" + key.text + "' is given twice");
    given[key.text] = parseValue();
  }
  // Saved before the line end is consumed, so that a missing operand is reported where it could
  // have been added.
  TvsPosition lineEnd = peek().where;
  expectLineEnd();
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const OperandDescriptor &operand = operands[i];
    auto found = given.find(operandNames(*instruction.descriptor)[i]);
    if (found != given.end()) {
      instruction.operands.push_back(std::move(found->second));
      continue;
    }
    std::optional<TvsValue> value = defaultValue(operand);
    if (!value) throw TvsError(lineEnd, name.text + " needs operand '" + operandName(operand) + "'");
    // A default has no text of its own, so it takes the instruction's position for later error
    // messages.
    value->where = name.where;
    instruction.operands.push_back(std::move(*value));
  }
  if (instruction.descriptor->uOpcode == ZelPCode::instAddGlobalProcedure) {
    // The embedded procedure follows as a block; its id is the "procedure" operand, by
    // default the id under which it is added.
    auto run = std::make_shared<TvsRun>();
    TvsProcedure procedure;
    // Both indexes are table positions, valid because the loop above has filled every operand.
    // With procedure-id="A" and no procedure operand, own is null and the embedded procedure gets
    // the id A.
    const TvsValue &own = instruction.operands[2];
    const TvsValue &added = instruction.operands[0];
    const std::string *id = own.kind == TvsValue::vkNull ? stringOf(added, "procedure-id") : stringOf(own, "procedure");
    if (!id) throw TvsError(name.where, "the embedded procedure needs an id");
    procedure.id = *id;
    procedure.where = name.where;
    run->procedure = std::move(procedure);
    // Declared before the recursive call and alive until the block's end line has been read, so
    // the level counts for everything inside.
    const Nesting nesting(*this, name.where, "embedded procedures");
    parseBody(*run, true, name.where);
    instruction.nested = std::move(run);
  }
  return instruction;
}

// Reads one value and calls itself for each bracketed item: [(1, 2), null] becomes an array
// holding a tuple of two numbers and a null.
TvsValue TvsParser::parseValue() {
  TvsToken token = take();
  TvsValue value;
  value.where = token.where;
  switch (token.kind) {
    case TvsToken::tkNumber: value.kind = TvsValue::vkNumber, value.number = token.number; return value;
    case TvsToken::tkString: value.kind = TvsValue::vkString, value.text = token.text; return value;
    case TvsToken::tkStamp:
      value.kind = TvsValue::vkStamp, value.number = token.number, value.time = token.time;
      return value;
    case TvsToken::tkName:
      // Only the bare word is null; the quoted string "null" arrives as tkString and stays text.
      value.kind = token.text == "null" ? TvsValue::vkNull : TvsValue::vkName;
      value.text = token.text;
      return value;
    default: break;
  }
  if (token.isPunct('(') || token.isPunct('[')) {
    const Nesting nesting(*this, token.where, "brackets");
    const char close = token.isPunct('(') ? ')' : ']';
    value.kind = close == ')' ? TvsValue::vkTuple : TvsValue::vkArray;
    // Empty brackets are accepted only here. After a comma the loop requires another value, so
    // [1,] is an error.
    if (peek().isPunct(close)) {
      take();
      return value;
    }
    while (true) {
      value.items.push_back(parseValue());
      TvsToken next = take();
      if (next.isPunct(close)) return value;
      if (!next.isPunct(',')) throw TvsError(next.where, std::string("',' or '") + close + "' expected");
    }
  }
  throw TvsError(token.where, "value expected, not '" + token.text + "'");
}

// Reads the attribute line, then the rows up to the end line. The columns must be complete before
// the first row, because each row is checked against them.
TvsTable TvsParser::parseTable(const TvsToken &keyword) {
  TvsTable table;
  table.where = keyword.where;
  std::map<std::string, TvsValue> given;
  while (!atLineEnd(peek())) {
    TvsToken key = take();
    if (key.kind != TvsToken::tkName || !peek().isPunct('='))
      throw TvsError(key.where, "table attribute name=value expected, not '" + key.text + "'");
    take();
    if (key.text != "id" && key.text != "scope" && key.text != "fixed" && key.text != "blocks" && key.text != "cluster")
      throw TvsError(key.where, "a table has no attribute '" + key.text + "'");
    if (given.count(key.text)) throw TvsError(key.where, "attribute '" + key.text + "' is given twice");
    given[key.text] = parseValue();
  }
  // This must precede the lookups below, since operator[] on the map would insert a null value for
  // an absent attribute.
  if (!given.count("id") || !given.count("scope")) throw TvsError(keyword.where, "a table needs id= and scope=");
  expectLineEnd();
  table.uTableId = wordOf(given["id"], "the table id");
  table.uScopeId = wordOf(given["scope"], "the scope id");
  if (given.count("cluster")) {
    // The result is dropped; the call only checks the value. A cluster given as null is still
    // stored, which keeps the table an event table, unlike leaving the attribute out.
    stringOf(given["cluster"], "the cluster");
    table.cluster = given["cluster"];
  }
  if (given.count("fixed"))
    for (const TvsValue &column : itemsOf(given["fixed"], TvsValue::vkArray, "fixed")) {
      const auto &pair = itemsOf(column, TvsValue::vkTuple, "a fixed column");
      // Each column is a pair: fixed=[(5, null)] declares one column with id 5 and a null
      // qualifier.
      if (pair.size() != 2) throw TvsError(column.where, "a fixed column is (column id, qualifier)");
      stringOf(pair[1], "the qualifier");
      table.fixedColumns.emplace_back(wordOf(pair[0], "the column id"), pair[1]);
    }
  if (given.count("blocks"))
    for (const TvsValue &column : itemsOf(given["blocks"], TvsValue::vkArray, "blocks"))
      table.blockColumns.push_back(wordOf(column, "the column id"));

  // Checks one group of cells against its columns: first the count, then whether each cell suits a
  // string or a number column. The conversions are made for their errors only, as the cells stay
  // TvsValues. columnIdOf hides that fixed columns are pairs while block columns are plain ids.
  auto checkCells = [](const std::vector<TvsValue> &cells, const auto &columnIdOf, std::size_t count,
                       const TvsPosition &where) {
    if (cells.size() != count)
      throw TvsError(where, "the row needs " + std::to_string(count) + " cells, not " + std::to_string(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i)
      ZelDataVector::isStringColumn(columnIdOf(i)) ? (void)stringOf(cells[i], "a cell of a string column")
                                                   : (void)wordOf(cells[i], "a cell of a number column");
  };
  while (true) {
    TvsToken token = take();
    if (token.kind == TvsToken::tkNewline) continue;
    if (token.kind == TvsToken::tkEnd) throw TvsError(keyword.where, "'end' missing for the table that starts here");
    if (token.is(TvsToken::tkName, "end")) {
      expectLineEnd();
      return table;
    }
    if (!token.is(TvsToken::tkName, "row")) throw TvsError(token.where, "'row' or 'end' expected");
    TvsTable::Row row;
    TvsValue fixed = parseValue();
    row.fixed = itemsOf(fixed, TvsValue::vkArray, "the fixed cells");
    checkCells(row.fixed, [&](std::size_t i) { return table.fixedColumns[i].first; }, table.fixedColumns.size(),
               fixed.where);
    // The block list is optional. With two fixed columns and one block column, all numeric, "row
    // [1, 2] [(3), (4)]" is one row with two blocks, and "row [1, 2]" has none.
    if (!atLineEnd(peek())) {
      TvsValue blocks = parseValue();
      if (table.blockColumns.empty()) throw TvsError(blocks.where, "the table has no block columns");
      for (const TvsValue &block : itemsOf(blocks, TvsValue::vkArray, "the blocks")) {
        row.blocks.push_back(itemsOf(block, TvsValue::vkTuple, "a block"));
        checkCells(row.blocks.back(), [&](std::size_t i) { return table.blockColumns[i]; }, table.blockColumns.size(),
                   block.where);
      }
    }
    expectLineEnd();
    table.rows.push_back(std::move(row));
  }
}

}  // namespace ZelGrindle
