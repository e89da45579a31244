/*
 * Turns the engine's instruction-table labels into the lower-case names and bare keywords of the
 * text form, and decides which texts can stand there without quotes.
 */
#include "grindle/codec/internal/TvsNames.h"

#include <cctype>

#include "engine/language/InstructionTable.h"

namespace ZelGrindle {

std::string operandName(const ZelPCode::OperandDescriptor &operand) {
  std::string name;
  for (const char *c = operand.szName; *c; ++c)
    name += *c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return name;
}

const std::vector<std::string> &operandNames(const ZelPCode::InstructionDescriptor &instruction) {
  static const std::vector<std::vector<std::string>> names = [] {
    std::vector<std::vector<std::string>> all;
    for (const ZelPCode::InstructionDescriptor &row : ZelPCode::cv_instructionTable) {
      all.emplace_back();
      for (const ZelPCode::OperandDescriptor &operand : row.getOperands()) all.back().push_back(operandName(operand));
    }
    return all;
  }();
  // The address difference is the row number, so the argument must be an element of
  // cv_instructionTable itself, not a copy.
  return names[static_cast<std::size_t>(&instruction - ZelPCode::cv_instructionTable.data())];
}

std::string keywordName(const char *keyword) {
  std::string name;
  if (!keyword) return name;
  for (const char *c = keyword; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_') name += *c;
  // An empty result tells callers that the label has no usable keyword.
  return isPlainName(name) ? name : std::string();
}

bool isPlainName(const std::string &text) {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  // parseValue() reads a bare null as the null value, so that text needs quotes.
  return text != "null";
}

}  // namespace ZelGrindle
