/*
 * Turns a program into the bytes of an engine file by feeding a VectorBuilder. Encoder checks the
 * values against the instruction table, replaces strings by dictionary entries, inline text apart,
 * and hands over instructions and tables as words. An embedded procedure gets a builder and an
 * Encoder of its own, so its strings are kept apart from those around it. A value that does not
 * fit raises TvsError with the value's position. The bytes are asked for at the end, with build(),
 * when the strings have all been collected.
 */
#include "grindle/codec/internal/TvsEncoder.h"

#include <regex.h>

#include <algorithm>

#include "engine/language/InstructionTable.h"
#include "engine/language/VectorBuilder.h"
#include "grindle/codec/internal/TvsNames.h"
#include "grindle/codec/internal/TvsWords.h"

namespace ZelGrindle {
namespace {

using ZelDataVector::VectorBuilder;
using ZelPCode::OperandDescriptor;

// A trial compile whose result is thrown away: a bad pattern is reported with its place in the
// program. REG_NOSUB fits, as no match positions are wanted, and after a failed regcomp there is
// nothing to free.
void checkPattern(const TvsValue &value, const std::string &text, const std::string &what) {
  regex_t compiled;
  if (regcomp(&compiled, text.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
    throw TvsError(value.where, what + " is no valid extended regular expression");
  regfree(&compiled);
}

// Tests a word against the operand's rule; a rule not named here accepts any word. Both ends of a
// range count. With the low-byte rule 0x0102 passes when 2 is listed, whatever the upper bytes
// hold.
bool allowed(const OperandDescriptor &operand, Word value) {
  auto listed = [&](Word v) {
    return std::any_of(operand.values.begin(), operand.values.end(),
                       [&](const ZelPCode::ValueName &name) { return name.uValue == v; });
  };
  switch (operand.rule) {
    case ZelPCode::vrListed: return listed(value);
    case ZelPCode::vrLowByteListed: return listed(value & 0xFF);
    case ZelPCode::vrRange: return value >= operand.uMin && value <= operand.uMax;
    case ZelPCode::vrOpcode: return ZelPCode::findInstruction(value) != nullptr;
    case ZelPCode::vrUserCondition: return value >= 0x10000001 && value <= 0x10000004;
    default: return true;
  }
}

class Encoder {
 public:
  explicit Encoder(VectorBuilder &builder) : iv_builder(builder) {}

  // The order of the calls is the order in which strings reach the builder: the procedure id,
  // those of the instructions, then those of the tables.
  void run(const TvsRun &run) {
    iv_builder.addDictionary();
    if (run.procedure) {
      iv_builder.string(run.procedure->id);
      std::vector<VectorBuilder::Instruction> code;
      for (const TvsInstruction &instruction : run.procedure->instructions) code.push_back(encode(instruction));
      iv_builder.addProcedure(run.procedure->id, std::move(code));
    }
    for (const TvsTable &table : run.tables) iv_builder.addTable(encode(table));
  }

 private:
  // Gives 0 for null, the index the decoder reads back as null. mayBeNull decides whether that is
  // accepted.
  Word string(const TvsValue &value, const std::string &what, bool mayBeNull) {
    const std::string *text = stringOf(value, what);
    if (!text && !mayBeNull) throw TvsError(value.where, what + " may not be null");
    return text ? iv_builder.string(*text) : 0;
  }

  Word keywordOrNumber(const TvsValue &value, const OperandDescriptor &operand, const std::string &what) {
    if (value.kind != TvsValue::vkName) {
      Word word = wordOf(value, what);
      if (operand.kind == ZelPCode::okSignedWord && value.number > 0x7FFFFFFF)
        throw TvsError(value.where, what + " is out of range");
      return word;
    }
    // Such an operand holds the opcode of an instruction, so the name is looked up in the
    // instruction table and not in the operand's own values.
    if (operand.rule == ZelPCode::vrOpcode) {
      if (const auto *row = ZelPCode::findInstruction(std::string_view(value.text))) return row->uOpcode;
      throw TvsError(value.where, "unknown instruction '" + value.text + "'");
    }
    // Listed values without a keyword are passed over here and in the message below; they can
    // still be given as numbers.
    for (const ZelPCode::ValueName &name : operand.values)
      if (!keywordName(name.szName).empty() && keywordName(name.szName) == value.text) return name.uValue;
    std::string names;
    for (const ZelPCode::ValueName &name : operand.values)
      if (!keywordName(name.szName).empty()) names += (names.empty() ? "" : ", ") + keywordName(name.szName);
    throw TvsError(value.where, "'" + value.text + "' is no keyword of " + what +
                                    (names.empty() ? std::string(": give a number") : " (" + names + ")"));
  }

  // Needs one value per operand of the descriptor, in the same order, as the decoder's
  // instruction() provides.
  VectorBuilder::Instruction encode(const TvsInstruction &instruction) {
    VectorBuilder::Instruction out{instruction.descriptor->uOpcode, {}};
    auto operands = instruction.descriptor->getOperands();
    for (std::size_t i = 0; i < operands.size(); ++i)
      operand(out.operands, operands[i], instruction.operands[i], instruction);
    return out;
  }

  void operand(VectorBuilder::Content &out, const OperandDescriptor &operand, const TvsValue &value,
               const TvsInstruction &instruction) {
    const std::string what = "operand '" + operandName(operand) + "'";
    switch (operand.kind) {
      case ZelPCode::okWord:
      case ZelPCode::okSignedWord: {
        // Written as 0 whatever the program gives; neither keyword nor rule is looked at.
        if (operand.has(ZelPCode::ofFilledAtLoad)) {
          out.word(0);
          return;
        }
        Word word = keywordOrNumber(value, operand, what);
        if (!allowed(operand, word)) throw TvsError(value.where, "the value of " + what + " is not allowed");
        out.word(word);
        return;
      }
      case ZelPCode::okString: {
        Word entry = string(value, what, operand.has(ZelPCode::ofMayBeNull));
        if (entry && operand.has(ZelPCode::ofPatterns)) checkPattern(value, value.text, what);
        out.word(entry);
        return;
      }
      case ZelPCode::okDate: out.word(wordOf(value, what)); return;
      case ZelPCode::okTimeout: timeout(out, value, what); return;
      case ZelPCode::okInlineText: {
        const std::string *text = stringOf(value, what);
        if (!text) throw TvsError(value.where, what + " may not be null");
        out.word(static_cast<Word>(text->size())).text(*text);
        return;
      }
      case ZelPCode::okNestedProcedure: {
        // The embedded run is encoded in full before it is attached. The two words in front match
        // what the decoder expects: a length, then a word it skips. The operand's own value is
        // unused, as the run hangs on instruction.nested, which must be set.
        auto nested = std::make_shared<VectorBuilder>();
        Encoder(*nested).run(*instruction.nested);
        out.lengthToEnd().word(0).run(std::move(nested));
        return;
      }
      case ZelPCode::okTableDescriptor: descriptor(out, value, operand.has(ZelPCode::ofWithFilter)); return;
      default: array(out, operand, value, what); return;
    }
  }

  // Two zero words are null, so a pair (0, 0) comes out the same and is decoded as null.
  void timeout(VectorBuilder::Content &out, const TvsValue &value, const std::string &what) {
    if (value.kind == TvsValue::vkNull) {
      out.word(0).word(0);
    } else if (value.kind == TvsValue::vkStamp) {
      out.word(static_cast<Word>(value.number)).word(value.time);
    } else {
      const auto &pair = itemsOf(value, TvsValue::vkTuple, what);
      if (pair.size() != 2) throw TvsError(value.where, what + " is a time stamp, null or (date word, time word)");
      out.word(wordOf(pair[0], "the date word")).word(wordOf(pair[1], "the time word"));
    }
  }

  void descriptor(VectorBuilder::Content &out, const TvsValue &value, bool withFilter) {
    const auto &parts = itemsOf(value, TvsValue::vkTuple, "the table descriptor");
    if (parts.size() != 5 && !(withFilter && parts.size() == 6))
      throw TvsError(value.where, std::string("a table descriptor is (table id, scope id, rows, [fixed columns], "
                                              "[block columns]") + (withFilter ? "[, [filters]])" : ")"));
    const auto &fixed = itemsOf(parts[3], TvsValue::vkArray, "the fixed columns");
    const auto &blocks = itemsOf(parts[4], TvsValue::vkArray, "the block columns");
    Word rows = wordOf(parts[2], "the rows");
    // The flag is set below from the presence of filters, so a rows word that brings it along
    // could announce filters that are not there.
    if (rows & ZelDataVector::cv_uFilterArrayFollows)
      throw TvsError(parts[2].where, "the rows word may not have bit 31 set: give the filters instead");
    // 24 bytes are six words: this length, table id, scope id, rows and the two column counts. Two
    // fixed and three block columns give 24 + 16 + 12 = 52. Filters are not included; the decoder
    // reads them behind the descriptor.
    out.word(static_cast<Word>(24 + 8 * fixed.size() + 4 * blocks.size()));
    out.word(wordOf(parts[0], "the table id")).word(wordOf(parts[1], "the scope id"));
    out.word(parts.size() == 6 ? rows | ZelDataVector::cv_uFilterArrayFollows : rows);
    out.word(static_cast<Word>(fixed.size()));
    for (const TvsValue &column : fixed) {
      const auto &pair = itemsOf(column, TvsValue::vkTuple, "a fixed column");
      if (pair.size() != 2) throw TvsError(column.where, "a fixed column is (column id, qualifier)");
      out.word(wordOf(pair[0], "the column id"));
      out.word(string(pair[1], "the qualifier", true));
    }
    out.word(static_cast<Word>(blocks.size()));
    for (const TvsValue &column : blocks) out.word(wordOf(column, "the column id"));
    if (parts.size() == 6) {
      const auto &filters = itemsOf(parts[5], TvsValue::vkArray, "the filters");
      out.word(static_cast<Word>(filters.size()));
      for (const TvsValue &filter : filters) {
        out.word(string(filter, "a filter", false));
        checkPattern(filter, filter.text, "a filter");
      }
    }
  }

  void array(VectorBuilder::Content &out, const OperandDescriptor &operand, const TvsValue &value,
             const std::string &what) {
    const auto &elements = itemsOf(value, TvsValue::vkArray, what);
    const auto fields = ZelPCode::elementFields(operand.kind);
    out.word(static_cast<Word>(elements.size()));
    for (const TvsValue &element : elements) {
      // A one-field element is a bare value; wrapping it lets the loop below treat both forms
      // alike. The copy lives until the end of the pass, as items refers to it.
      const std::vector<TvsValue> single{element};
      const std::vector<TvsValue> &items = fields.size() == 1 ? single : itemsOf(element, TvsValue::vkTuple, "an element");
      if (items.size() != fields.size())
        throw TvsError(element.where, "an element of " + what + " has " + std::to_string(fields.size()) + " fields");
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const TvsValue &item = items[f];
        switch (fields[f].kind) {
          case ZelPCode::fkString: {
            // Null is refused just in a string array without the flag; strings in elements of
            // other kinds may be null.
            bool mayBeNull = operand.kind != ZelPCode::okStringArray || operand.has(ZelPCode::ofElementsMayBeNull);
            Word entry = string(item, "an element of " + what, mayBeNull);
            if (entry && operand.has(ZelPCode::ofPatterns) && (operand.kind == ZelPCode::okStringArray || f > 0))
              checkPattern(item, item.text, "an element of " + what);
            out.word(entry);
            break;
          }
          case ZelPCode::fkSignedWord:
            if (item.kind == TvsValue::vkNumber && item.number > 0x7FFFFFFF)
              throw TvsError(item.where, "a signed field is out of range");
            out.word(wordOf(item, "a field of " + what));
            break;
          default: out.word(wordOf(item, "a field of " + what)); break;
        }
      }
    }
  }

  VectorBuilder::Table encode(const TvsTable &table) {
    VectorBuilder::Table out;
    out.uTableId = table.uTableId;
    out.uScopeId = table.uScopeId;
    // Presence of the cluster makes it an event table, even when its value is null and the entry
    // becomes 0.
    if (table.cluster) {
      out.fEvent = true;
      out.uClusterId = string(*table.cluster, "the cluster", true);
    }
    for (const auto &[id, qualifier] : table.fixedColumns)
      out.fixedColumns.emplace_back(id, string(qualifier, "the qualifier", true));
    out.blockColumns = table.blockColumns;
    auto cell = [&](const TvsValue &value, Word columnId) {
      return ZelDataVector::isStringColumn(columnId) ? string(value, "a cell", true) : wordOf(value, "a cell");
    };
    for (const TvsTable::Row &row : table.rows) {
      VectorBuilder::Table::Row words;
      // Cell i belongs to column i, so a row may not have more cells than the table has columns.
      for (std::size_t i = 0; i < row.fixed.size(); ++i) words.fixed.push_back(cell(row.fixed[i], table.fixedColumns[i].first));
      for (const auto &block : row.blocks) {
        std::vector<Word> blockWords;
        for (std::size_t i = 0; i < block.size(); ++i) blockWords.push_back(cell(block[i], table.blockColumns[i]));
        words.blocks.push_back(std::move(blockWords));
      }
      out.rows.push_back(std::move(words));
    }
    return out;
  }

  VectorBuilder &iv_builder;
};

}  // namespace

// The signature is set before the run, and build() comes last because instructions and tables add
// strings up to that point.
std::vector<unsigned char> TvsEncoder::encode(const TvsProgram &program) {
  VectorBuilder builder;
  if (program.signature) builder.setSignature(*program.signature);
  Encoder(builder).run(program.run);
  return builder.build();
}

}  // namespace ZelGrindle
