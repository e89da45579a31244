#pragma once

#include <cstdint>
#include <string>

namespace ZelGrindle {

// Time-out stamps as the text form writes them: "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS[.mmm]]".
// The date word is year * 65536 + month * 256 + day, the time word hour * 2^24 +
// minute * 2^16 + milliseconds within the minute.
bool parseStamp(const std::string &text, std::uint32_t &date, std::uint32_t &time);

// The text of a stamp, or empty when the words are no valid stamp (the null stamp included).
std::string formatStamp(std::uint32_t date, std::uint32_t time);

}  // namespace ZelGrindle
