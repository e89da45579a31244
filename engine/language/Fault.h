#pragma once

#include <stdexcept>
#include <string>

namespace ZelDataVector {

// A data vector that cannot be accepted; the text says why. The reader reports it as a
// work-item error with the reader's reason code.
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string &text) : std::runtime_error(text) {}
};

// Reasons given with a faulty operand.
inline constexpr char cv_szDictionaryIsMissing[] = "DICTIONARY IS MISSING";
inline constexpr char cv_szInvalidDictionaryEntry[] = "INVALID DICTIONARY ENTRY";
inline constexpr char cv_szNullStringNotExpected[] = "NULL STRING IS NOT EXPECTED";

// "INVALID PARAMETER 'name'", then "[ index ]" unless the index is -1, then
// ", REASON: reason" when a reason is given.
std::string parameterErrorText(const std::string &name, const char *reason, long index);

[[noreturn]] void throwParameterError(const std::string &name, const char *reason, long index);

}  // namespace ZelDataVector
