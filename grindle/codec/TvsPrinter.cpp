/*
 * Writes a TvsProgram as text, either as source in the syntax the parser reads or as a listing
 * with offsets and opcodes. Printer walks each run, writing the procedure first and then the
 * tables, and goes back into run() for an embedded procedure. The free functions above it turn
 * single values into text, choosing between keywords, decimal and hexadecimal. Changes to quoting,
 * omitted operands or block ends must stay in step with the parser, or source output no longer
 * reads back.
 */
#include "grindle/codec/TvsPrinter.h"

#include <cstdio>
#include <cstring>

#include "engine/language/InstructionTable.h"
#include "grindle/codec/internal/TvsNames.h"
#include "grindle/codec/internal/TvsStamp.h"
#include "grindle/stream/ZelStream.h"

namespace ZelGrindle {
namespace {

using ZelPCode::OperandDescriptor;

// Negative numbers are written in decimal even when hex is set. Otherwise large values switch by
// themselves: 65535 stays decimal, while 65536 becomes 0x10000.
std::string number(std::int64_t value, bool hex = false) {
  char text[24];
  if (value >= 0 && (hex || value >= 0x10000))
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  else
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return text;
}

constexpr unsigned cv_uListingPrefix = 25;  // "%6zu +0x%04X 0x%08X ", for offsets below 0x10000

// Words that the parser treats as keywords at the start of a line; idText() quotes ids spelled
// like them.
bool isReserved(const std::string &text) { return text == "end" || text == "table" || text == "procedure" || text == "row"; }

std::string idText(const std::string &text) { return isPlainName(text) && !isReserved(text) ? text : quoteTvs(text); }

// The hex choice is passed down to all nested items, so it applies to a whole list at once.
std::string value(const TvsValue &v, bool hex = false) {
  switch (v.kind) {
    case TvsValue::vkNumber: return number(v.number, hex);
    case TvsValue::vkString: return quoteTvs(v.text);
    case TvsValue::vkNull: return "null";
    case TvsValue::vkName: return v.text;
    case TvsValue::vkStamp: return "@" + formatStamp(static_cast<Word>(v.number), v.time);
    case TvsValue::vkTuple:
    case TvsValue::vkArray: {
      std::string text(1, v.kind == TvsValue::vkTuple ? '(' : '[');
      for (std::size_t i = 0; i < v.items.size(); ++i) text += (i ? ", " : "") + value(v.items[i], hex);
      return text + (v.kind == TvsValue::vkTuple ? ')' : ']');
    }
  }
  return {};
}

// Tries the most readable form first: an instruction name, then a keyword of the operand, then a
// number. A lookup that finds nothing falls through to the next form.
std::string operandValue(const OperandDescriptor &operand, const TvsValue &v) {
  if (v.kind == TvsValue::vkNumber && (operand.kind == ZelPCode::okWord || operand.kind == ZelPCode::okSignedWord)) {
    const Word word = static_cast<Word>(v.number);
    if (operand.rule == ZelPCode::vrOpcode)
      if (const auto *row = ZelPCode::findInstruction(word)) return row->szName;
    // A label that yields no plain keyword is skipped, so the value is printed as a number
    // instead.
    for (const ZelPCode::ValueName &name : operand.values)
      if (name.uValue == word && !keywordName(name.szName).empty()) return keywordName(name.szName);
    // Bypasses number(), which would turn a signed 70000 into hexadecimal.
    if (operand.kind == ZelPCode::okSignedWord) return std::to_string(v.number);
  }
  if (operand.kind == ZelPCode::okDate) return value(v, true);
  if (operand.kind == ZelPCode::okIntervalArray) {
    // Dates and slot time words read best in hexadecimal, priorities in decimal.
    std::string text = "[";
    const auto fields = ZelPCode::elementFields(operand.kind);
    for (std::size_t e = 0; e < v.items.size(); ++e) {
      text += e ? ", (" : "(";
      for (std::size_t f = 0; f < v.items[e].items.size(); ++f)
        text += (f ? ", " : "") + value(v.items[e].items[f], std::strstr(fields[f].szName, "PRIORITY") == nullptr);
      text += ")";
    }
    return text + "]";
  }
  return value(v);
}

// Covers the first two cases of defaultValue() in the parser, so an operand left out in terse
// source reads back as the same value. The other two cases are handled in instruction().
bool isDefault(const OperandDescriptor &operand, const TvsValue &v) {
  return (operand.kind == ZelPCode::okString && operand.has(ZelPCode::ofMayBeNull) && v.kind == TvsValue::vkNull) ||
         (ZelPCode::isArray(operand.kind) && operand.has(ZelPCode::ofMayBeEmpty) && v.items.empty());
}

class Printer {
 public:
  Printer(std::ostream &out, const TvsPrintOptions &options) : iv_out(out), iv_options(options) {}

  void program(const TvsProgram &p) {
    if (p.signature) iv_out << ".signature " << quoteTvs(*p.signature) << "\n\n";
    run(p.run, 0);
  }

 private:
  void run(const TvsRun &r, unsigned indent) {
    // Only the program's own run has indent 0, so a positive indent marks an embedded procedure.
    if (r.procedure) procedure(*r.procedure, indent, indent > 0);
    for (const TvsTable &t : r.tables) table(t, indent);
  }

  // An embedded procedure gets no header or end here: its id belongs to the instruction that adds
  // it, and nestedBlock() writes the end line. Instruction numbers start again at 1 in each
  // procedure.
  void procedure(const TvsProcedure &p, unsigned indent, bool nested) {
    const std::string pad(indent, ' ');
    if (!nested) {
      iv_out << pad << "procedure " << idText(p.id);
      if (!iv_options.fSource) iv_out << "  # " << p.instructions.size() << " instructions";
      iv_out << "\n";
    }
    for (std::size_t i = 0; i < p.instructions.size(); ++i) instruction(p.instructions[i], i + 1, indent + 2);
    if (!nested) iv_out << pad << "end\n\n";
  }

  void instruction(const TvsInstruction &ins, std::size_t number, unsigned indent) {
    const std::string pad(indent, ' ');
    const ZelPCode::InstructionDescriptor &row = *ins.descriptor;
    if (!iv_options.fSource) {
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, "%6zu +0x%04X 0x%08X ", number, ins.uOffset, row.uOpcode);
      iv_out << prefix << std::string(indent - 2, ' ');
      if (iv_options.fTerse) {
        iv_out << row.szName << "\n";
        if (ins.nested) nestedBlock(ins, indent);
        return;
      }
    } else if (row.uOpcode == ZelPCode::instBranchLabel && ins.operands[0].kind == TvsValue::vkString) {
      iv_out << std::string(indent - 2, ' ') << idText(ins.operands[0].text) << ":\n";
      return;
    }
    iv_out << (iv_options.fSource ? pad : "") << row.szName;
    auto operands = row.getOperands();
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const OperandDescriptor &operand = operands[i];
      if (operand.has(ZelPCode::ofFilledAtLoad)) continue;
      if (operand.kind == ZelPCode::okNestedProcedure) {
        const TvsValue &added = ins.operands[0];
        // The id is written only if it differs from the one under which the procedure is added,
        // matching the parser's default. An instruction with such an operand must have its nested
        // run and procedure set.
        if (added.kind != TvsValue::vkString || added.text != ins.nested->procedure->id)
          iv_out << " procedure=" << quoteTvs(ins.nested->procedure->id);
        continue;
      }
      if (iv_options.fTerse && isDefault(operand, ins.operands[i])) continue;
      iv_out << " " << operandNames(row)[i] << "=" << operandValue(operand, ins.operands[i]);
    }
    iv_out << "\n";
    if (ins.nested) nestedBlock(ins, indent);
  }

  // Listing lines start with number, offset and opcode; the block's end stands under them.
  void nestedBlock(const TvsInstruction &ins, unsigned indent) {
    // The tables of the embedded run are written here too, before the end line, where parseBody()
    // expects them.
    run(*ins.nested, indent);
    iv_out << std::string(iv_options.fSource ? indent : indent + cv_uListingPrefix - 2, ' ') << "end\n";
  }

  // Ids in the header line are in hexadecimal, while cells follow the size rule of number(). The
  // cluster is written even when null, because its presence marks an event table.
  void table(const TvsTable &t, unsigned indent) {
    const std::string pad(indent, ' ');
    iv_out << pad << "table id=" << number(t.uTableId, true) << " scope=" << number(t.uScopeId, true);
    if (t.cluster) iv_out << " cluster=" << value(*t.cluster);
    std::vector<TvsValue> fixed;
    for (const auto &[id, qualifier] : t.fixedColumns)
      fixed.push_back(TvsValue::ofList(TvsValue::vkTuple, {TvsValue::ofNumber(id), qualifier}));
    if (!fixed.empty()) iv_out << " fixed=" << value(TvsValue::ofList(TvsValue::vkArray, fixed), true);
    if (!t.blockColumns.empty()) {
      std::vector<TvsValue> blocks;
      for (Word id : t.blockColumns) blocks.push_back(TvsValue::ofNumber(id));
      iv_out << " blocks=" << value(TvsValue::ofList(TvsValue::vkArray, blocks), true);
    }
    if (!iv_options.fSource) iv_out << "  # " << t.rows.size() << " rows";
    iv_out << "\n";
    if (iv_options.fEventNames && t.cluster) columnNames(t, pad);
    for (const TvsTable::Row &row : t.rows) {
      iv_out << pad << "  row " << value(TvsValue::ofList(TvsValue::vkArray, row.fixed));
      // A row without blocks gets an empty list, which the parser accepts as long as the table has
      // block columns.
      if (!t.blockColumns.empty()) {
        std::vector<TvsValue> blocks;
        for (const auto &block : row.blocks) blocks.push_back(TvsValue::ofList(TvsValue::vkTuple, block));
        iv_out << " " << value(TvsValue::ofList(TvsValue::vkArray, blocks));
      }
      iv_out << "\n";
    }
    iv_out << pad << "end\n\n";
  }

  void columnNames(const TvsTable &t, const std::string &pad) {
    auto name = [&](Word id) {
      // Columns for which the lookup returns null get no line.
      if (const char *text = zel_getTableVar(var_htab_l, id, 17)) iv_out << pad << "  # " << number(id, true) << " " << text << "\n";
    };
    for (const auto &column : t.fixedColumns) name(column.first);
    for (Word id : t.blockColumns) name(id);
  }

  // Both members are references, so a Printer must not outlive the stream and options; printTvs()
  // uses it only as a temporary.
  std::ostream &iv_out;
  const TvsPrintOptions &iv_options;
};

}  // namespace

std::string quoteTvs(const std::string &text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '$': quoted += "\\$"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '\r': quoted += "\\r"; break;
      default:
        // The cast keeps bytes from 0x80 up out of this branch where char is signed, so UTF-8 text
        // passes unchanged. A byte of value 7 is written as \x07, always with two digits.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

void printTvs(const TvsProgram &program, std::ostream &out, const TvsPrintOptions &options) {
  Printer(out, options).program(program);
}

}  // namespace ZelGrindle
