/*
 * Splits a location into a prefix that keeps its opening quote and "(", and closes both again in
 * member file names: 'A.B(M)' gives the prefix 'A.B( and, for member P1, the file 'A.B(P1)'.
 */
#include "engine/config/ZelConfigLocation.h"

#include "engine/config/ZelConfigReadError.h"
#include "engine/config/ZelConfigText.h"

ZelConfigLocation::ZelConfigLocation(const std::string &location) {
  const ZelConfigReadError invalid(ZelDataVector::rsnInvalidConfigLocation, location);
  std::string text = ZelConfigText::strip(location);
  if (text.empty()) throw invalid;
  if (text.front() == '\'') {
    if (text.size() < 2 || text.back() != '\'') throw invalid;
    text.pop_back();
  }
  const std::size_t open = text.find('(');
  if (open != std::string::npos) {
    const std::size_t close = text.find(')', open);
    // For "A()" open is 1 and close is 2, which is less than 3, so the empty member is refused.
    if (close == std::string::npos || close < open + 2) throw invalid;
    iv_strPrefix = text.substr(0, open + 1);
    iv_strMapFileName = text;
  } else {
    iv_strPrefix = text;
    iv_strMapFileName = text + "NOLDRMAP";
  }
  if (isQuoted()) iv_strMapFileName += '\'';
}

std::string ZelConfigLocation::getMemberFileName(const std::string &member) const {
  std::string name = iv_strPrefix + member;
  // The constructor refuses an empty text, so the prefix has a last character.
  if (iv_strPrefix.back() == '(') name += ')';
  if (isQuoted()) name += '\'';
  return name;
}

std::string ZelConfigLocation::getRecordedLocation() const {
  std::string location = iv_strPrefix;
  if (location.back() == '(') location.pop_back();
  if (isQuoted()) location += '\'';
  return location;
}
