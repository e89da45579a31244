/*
 * Converts between the text of a stamp and two packed words, one for the date and one for the
 * time. Both directions check the same ranges through one helper, and the time word holds seconds
 * and milliseconds as a single count.
 */
#include "grindle/codec/internal/TvsStamp.h"

#include <cstdio>

namespace ZelGrindle {
namespace {

// The limit of 60000 covers seconds and milliseconds together, and the year has to fit the upper
// 16 bits of the date word.
bool validParts(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned ms) {
  return year >= 1 && year <= 0xFFFF && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 &&
         minute < 60 && ms < 60000;
}

}  // namespace

bool parseStamp(const std::string &text, std::uint32_t &date, std::uint32_t &time) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  int used = 0;
  // The count of characters read enforces the width: 2024-1-5 ends at 8 and is refused.
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u%n", &year, &month, &day, &used) != 3 || used != 10) return false;
  std::string rest = text.substr(10);
  if (!rest.empty()) {
    int n = 0;
    if (std::sscanf(rest.c_str(), "T%2u:%2u%n", &hour, &minute, &n) != 2 || n != 6) return false;
    rest = rest.substr(6);
    if (!rest.empty()) {
      if (std::sscanf(rest.c_str(), ":%2u%n", &second, &n) != 1 || n != 3) return false;
      rest = rest.substr(3);
      if (!rest.empty() && (std::sscanf(rest.c_str(), ".%3u%n", &milli, &n) != 1 || n != 4 ||
                            static_cast<std::size_t>(n) != rest.size()))
        return false;
    }
  }
  if (second > 59 || !validParts(year, month, day, hour, minute, second * 1000 + milli)) return false;
  // 2024-03-15 gives 0x07E8030F, and 13:45:30.250 gives 0x0D2D762A, with 30250 in the low half.
  date = year * 65536 + month * 256 + day;
  time = (hour << 24) | (minute << 16) | (second * 1000 + milli);
  return true;
}

std::string formatStamp(std::uint32_t date, std::uint32_t time) {
  unsigned year = date >> 16, month = (date >> 8) & 0xFF, day = date & 0xFF;
  unsigned hour = time >> 24, minute = (time >> 16) & 0xFF, ms = time & 0xFFFF;
  if (!validParts(year, month, day, hour, minute, ms)) return {};
  char text[40];
  // Midnight is printed as the date alone, which parseStamp reads back as time 0.
  if (time == 0)
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  else
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", year, month, day, hour, minute, ms / 1000,
                  ms % 1000);
  return text;
}

}  // namespace ZelGrindle
