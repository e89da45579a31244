#pragma once

#include <string>
#include <vector>

#include "engine/language/InstructionDescriptor.h"

// How names of the instruction table are spelled in the text form.
namespace ZelGrindle {

// An operand's name: lower case, with "-" for blanks ("REQUEST SOURCE ID" is
// "request-source-id").
std::string operandName(const ZelPCode::OperandDescriptor &operand);

// The operand names of an instruction of the table, in record order.
const std::vector<std::string> &operandNames(const ZelPCode::InstructionDescriptor &instruction);

// A value keyword as a name of the text form, or empty when it has none that a program can
// write; characters that no name may hold are dropped ("NON-SHARED:" is "NON-SHARED").
std::string keywordName(const char *keyword);

// Whether a text can be written as a bare name (labels and procedure ids).
bool isPlainName(const std::string &text);

}  // namespace ZelGrindle
