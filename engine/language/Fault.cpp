/*
 * Builds the one text form for a faulty operand and throws it as a Fault.
 */
#include "engine/language/Fault.h"

namespace ZelDataVector {

std::string parameterErrorText(const std::string &name, const char *reason, long index) {
  // A null string at index 2 of X gives "INVALID PARAMETER 'X'[ 2 ], REASON: NULL STRING IS NOT
  // EXPECTED".
  std::string text = "INVALID PARAMETER '" + name + "'";
  if (index != -1) text += "[ " + std::to_string(index) + " ]";
  if (reason) text += std::string(", REASON: ") + reason;
  return text;
}

void throwParameterError(const std::string &name, const char *reason, long index) {
  throw Fault(parameterErrorText(name, reason, index));
}

}  // namespace ZelDataVector
