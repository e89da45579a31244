/*
 * Checks the operands of the instruction being read, whose address and length bound every access.
 * Strings are dictionary entry numbers, and arrays are a count word followed by fixed-size
 * elements; the array methods check the count against the room left, then pass each element to the
 * string, date or slot checks. They return the address just past the array, so an instruction's
 * preprocessor can walk from one operand to the next. Faults are thrown, while an unexpectedly
 * empty array only yields a warning. Some checks also change the buffer: slots are sorted and
 * inline texts converted in place.
 */
#include <regex.h>

#include <algorithm>
#include <cstring>

#include "engine/language/DictionaryLayout.h"
#include "engine/language/Fault.h"
#include "engine/language/Hex.h"
#include "engine/language/InpMsg.h"
#include "engine/language/PatternLimits.h"
#include "engine/language/ReportContext.h"
#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

constexpr Word cv_uCloseGroup = 0xFFFFFFFF;
constexpr Word cv_uEmptyTimeWord = 0xFFFFFFFF;
// An interval takes 52 bytes: the date at 0, five available slots at 8 to 27 and five unavailable
// ones at 32 to 51. The words at 4 and 28 are not checked here.
constexpr Word cv_uIntervalWords = 13;
constexpr Word cv_uSlotTimeWords = 5;

// The detail text serves twice: in the warning about an empty array and as the operand name in
// bounds errors.
struct ArrayRule {
  Word uElementWords;
  const char *szEmptyDetail;
};

ArrayRule arrayRule(ArrayKind kind) {
  switch (kind) {
    case akVars: return {3, "VAR-ARRAY"};
    case akNumVars: return {2, "NUMVAR-ARRAY"};
    case akTxtVars: return {2, "TXTVAR[]"};
    case akCopyVarSpecs: return {2, "COPYVARSPEC-ARRAY"};
    case akVarHistoryMsgs: return {2, "VARHISTORYMSG-ARRAY"};
    case akEventDataDescrs: return {2, "EVENTDATADESCR-ARRAY"};
    case akRelSpecs: return {2, "RELSPEC-ARRAY"};
    case akOperators: return {4, "OPERATOR-ARRAY"};
    case akUInts: return {1, "UINT-ARRAY"};
  }
  return {1, ""};
}

// Whether every hexadecimal digit of the word is a decimal digit.
bool hasDecimalDigits(Word value) {
  // Tests the digits only, not their meaning: 0x20241399 passes, 0x2024013A does not.
  for (int shift = 0; shift < 32; shift += 4)
    if (((value >> shift) & 0xF) > 9) return false;
  return true;
}

// The decimal value of the digits of a word read as decimal digits.
Word decimalOf(Word digits) {
  Word value = 0;
  // Takes the highest digit first, so 0x2024 gives 2024. A digit above 9 is not refused but
  // counted at its value, 0x1A giving 20, so callers must also test the digits.
  for (int shift = 28; shift >= 0; shift -= 4) value = value * 10 + ((digits >> shift) & 0xF);
  return value;
}

bool isLeapYear(Word year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Year 0 passes here and counts as a leap year; a caller that does not want it has to refuse it
// itself. The month is tested before it is used as a table index.
bool isCalendarDate(Word year, Word month, Word day) {
  static constexpr Word daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  Word days = daysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day <= days;
}

// Why the pattern is refused, or null when it compiles.
const char *patternFault(const char *pattern) {
  // The length is tested first so that an overlong pattern never reaches the compiler.
  if (std::strlen(pattern) > cv_uMaxPatternLength) return "REGULAR EXPRESSION IS TOO LONG";
  regex_t compiled;
  if (regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB) != 0) return "INVALID REGULAR EXPRESSION";
  // This is a trial compilation only; the result is released and nothing is kept for the later
  // match.
  regfree(&compiled);
  return nullptr;
}

std::string notValid(Word value, bool asDigits) {
  return (asDigits ? HEX(value, true) : std::to_string(value)) + " IS NOT VALID";
}

}  // namespace

// The first 8 bytes of an instruction cannot be an operand. Comparing the remaining distance with
// the size, rather than adding the size to the address, keeps a huge size from wrapping. A size of
// 0 is accepted even right at the end.
unsigned char *InpMsg::operand(unsigned char *at, std::size_t bytes, const char *name, long index) const {
  const unsigned char *begin = iv_pIP + 8, *end = iv_pIP + iv_uInstructionLength;
  if (at < begin || at > end || static_cast<std::size_t>(end - at) < bytes)
    throwParameterError(name, "OPERAND EXCEEDS THE INSTRUCTION", index);
  return at;
}

unsigned char *InpMsg::getOperand(std::size_t offset, std::size_t bytes, const char *name) const {
  // Tested before the address is formed, so that a large offset cannot produce a pointer far
  // outside the instruction.
  if (offset > iv_uInstructionLength) throwParameterError(name, "OPERAND EXCEEDS THE INSTRUCTION", -1);
  return operand(iv_pIP + offset, bytes, name);
}

void InpMsg::throwInstructionParamError(const char *name, const char *reason, long index) {
  throwParameterError(name, reason, index);
}

void InpMsg::warnEmpty(const char *detail) {
  iv_pContext->setRetCode(rcWarning, rsnArrayIsEmpty, detail, iv_szProcedureId.c_str(), iv_uInstruction);
}

// The operand holds a dictionary entry number, not an address. Without a dictionary the entry is
// checked against a count of 0. A pattern is compiled only when the entry has a text.
void InpMsg::preprocessString(const char *name, unsigned char *string, long index, unsigned mode) {
  Word entry = loadWord(operand(string, 4, name, index));
  Word count = iv_pDictionary ? iv_pDictionary->getCount() : 0;
  if (const char *reason = stringIndexFault(entry, count, (mode & stmCouldBeNull) != 0))
    throwParameterError(name, reason, index);
  const char *text = iv_pDictionary->getText(entry);
  if ((mode & stmRegExp) && text)
    if (const char *fault = patternFault(text)) throwParameterError(name, fault, index);
}

unsigned char *InpMsg::preprocessArray(ArrayKind kind, unsigned char *array, bool allowEmpty, unsigned options) {
  const ArrayRule rule = arrayRule(kind);
  const Word count = loadWord(operand(array, 4, rule.szEmptyDetail));
  const std::size_t elementBytes = std::size_t{rule.uElementWords} * 4;
  // Dividing the room avoids an overflow that multiplying a huge count could cause. With 40 bytes
  // left and 12-byte elements, at most 3 elements are accepted.
  if ((iv_pIP + iv_uInstructionLength - array - 4) / elementBytes < count)
    throwParameterError(rule.szEmptyDetail, "ARRAY EXCEEDS THE INSTRUCTION", -1);
  if (count == 0 && !allowEmpty) warnEmpty(rule.szEmptyDetail);
  const unsigned textMode = (options & aoTextIsRegExp) ? stmRegExp : stmNormal;
  // Counts the operator groups still open; it stays 0 for the other kinds.
  long depth = 0;
  for (Word i = 0; i < count; ++i) {
    unsigned char *element = array + 4 + i * elementBytes;
    const long index = i;
    switch (kind) {
      case akVars:
        preprocessString("VARIABLE ID", element, index, stmNormal);
        preprocessString("VARIABLE TEXT", element + 8, index, stmCouldBeNull | textMode);
        break;
      case akNumVars: preprocessString("VARIABLE ID", element, index, stmNormal); break;
      case akTxtVars:
        preprocessString("VARIABLE ID", element, index, stmNormal);
        preprocessString("VARIABLE TEXT", element + 4, index, textMode);
        break;
      case akCopyVarSpecs:
        preprocessString("SOURCE VARIABLE ID", element, index, stmNormal);
        preprocessString("DESTINATION VARIABLE ID", element + 4, index, stmNormal);
        break;
      case akVarHistoryMsgs: preprocessString("HISTORY MESSAGE", element + 4, index, stmNormal); break;
      case akEventDataDescrs: {
        Word type = loadWord(element);
        if (type < 1 || type > 4) throwParameterError("EVENT PARAM TYPE ID", notValid(type, false).c_str(), index);
        // Only type 1 may go without a qualifier.
        preprocessString("EVENT DATA QUALIFIER", element + 4, index, type == 1 ? stmCouldBeNull : stmNormal);
        break;
      }
      case akRelSpecs: {
        preprocessString("RELATIONSHIP ID", element, index, stmNormal);
        Word direction = loadWord(element + 4);
        // Drops bit 1 from the local copy only, so 2 is judged as 0 and 3 as 1, and the
        // instruction keeps its value. Without the option both are refused.
        if (options & aoDirectionBit1) direction &= ~Word{2};
        if (direction > 1) throwParameterError("DIRECTION", nullptr, index);
        break;
      }
      case akOperators: {
        preprocessString("OPERATOR LS-VARIABLE ID", element + 4, index, stmCouldBeNull);
        preprocessString("OPERATOR RS-VARIABLE ID", element + 8, index, stmCouldBeNull);
        Word attr = loadWord(element);
        // The closing mark must be tested first, because its low byte, 0xFF, would fail the next
        // test, which accepts 0 to 3. An operator without either variable opens a group, unless
        // its upper 24 bits are 0x108. A close without an open group is refused at once.
        if (attr == cv_uCloseGroup) {
          if (--depth < 0) throw Fault("INVALID OPERATORS STRUCTURE");
        } else if (((attr & 0xFF) & ~Word{2}) > 1) {
          throw Fault("OPERATOR[ " + std::to_string(i) + " ] IS NOT VALID");
        } else if (loadWord(element + 4) == 0 && loadWord(element + 8) == 0 && (attr >> 8) != 0x108) {
          ++depth;
        }
        break;
      }
      case akUInts: break;
    }
  }
  // A group left open shows only after the last element.
  if (depth != 0) throw Fault("INVALID OPERATORS STRUCTURE");
  return array + 4 + count * elementBytes;
}

unsigned char *InpMsg::preprocessArray(const char *name, unsigned char *strings, bool allowEmpty, unsigned mode) {
  const Word count = loadWord(operand(strings, 4, name));
  if ((iv_pIP + iv_uInstructionLength - strings - 4) / 4 < count)
    throwParameterError(name, "ARRAY EXCEEDS THE INSTRUCTION", -1);
  if (count == 0 && !allowEmpty) warnEmpty("STRING-ARRAY");
  for (Word i = 0; i < count; ++i) preprocessString(name, strings + 4 + std::size_t{i} * 4, i, mode);
  return strings + 4 + std::size_t{count} * 4;
}

unsigned char *InpMsg::preprocessDateArray(DateType type, unsigned char *dates, bool allowEmpty) {
  const Word count = loadWord(operand(dates, 4, "DATE-ARRAY"));
  if ((iv_pIP + iv_uInstructionLength - dates - 4) / 4 < count)
    throwParameterError("DATE-ARRAY", "ARRAY EXCEEDS THE INSTRUCTION", -1);
  if (count == 0 && !allowEmpty) warnEmpty("DATE-ARRAY");
  for (Word i = 0; i < count; ++i) preprocessDate(loadWord(dates + 4 + std::size_t{i} * 4), type, i);
  return dates + 4 + std::size_t{count} * 4;
}

unsigned char *InpMsg::preprocessIntervalArray(DateType type, unsigned char *intervals, bool allowEmpty) {
  const Word count = loadWord(operand(intervals, 4, "INTERVAL-ARRAY"));
  const std::size_t intervalBytes = cv_uIntervalWords * 4;
  if ((iv_pIP + iv_uInstructionLength - intervals - 4) / intervalBytes < count)
    throwParameterError("INTERVAL-ARRAY", "ARRAY EXCEEDS THE INSTRUCTION", -1);
  if (count == 0 && !allowEmpty) warnEmpty("INTERVAL-ARRAY");
  // Each interval is checked in full before its slots are written back, so a refused one stays as
  // it was, though earlier ones are already sorted.
  for (Word i = 0; i < count; ++i) {
    unsigned char *interval = intervals + 4 + i * intervalBytes;
    preprocessDate(loadWord(interval), type, i);
    Word avail[cv_uSlotTimeWords], unavail[cv_uSlotTimeWords];
    std::memcpy(avail, interval + 8, sizeof avail);
    std::memcpy(unavail, interval + 32, sizeof unavail);
    checkSlot(avail, i, "AVAIL");
    checkSlot(unavail, i, "UNAVAIL");
    // The begin time is in the high half of the word, so sorting by number orders slots by start:
    // 0x09001200 comes before 0x13001700. Empty slots, all bits set, end up last.
    std::sort(avail, avail + cv_uSlotTimeWords);
    std::sort(unavail, unavail + cv_uSlotTimeWords);
    std::memcpy(interval + 8, avail, sizeof avail);
    std::memcpy(interval + 32, unavail, sizeof unavail);
  }
  return intervals + 4 + count * intervalBytes;
}

// A slot packs its begin and end as decimal digits: 0x09301700 is 09:30 to 17:00. The error's
// index is the slot's position before sorting.
void InpMsg::checkSlot(Word *slot, Word interval, const char *slotName) {
  for (Word i = 0; i < cv_uSlotTimeWords; ++i) {
    const Word word = slot[i];
    if (word == cv_uEmptyTimeWord) continue;
    const Word beginHour = decimalOf(word >> 24), beginMinute = decimalOf((word >> 16) & 0xFF);
    const Word endHour = decimalOf((word >> 8) & 0xFF), endMinute = decimalOf(word & 0xFF);
    // The end may be 24:00 but not 24:01, and it must be later than the begin, so a slot such as
    // 0x22000600 that runs over midnight is refused.
    const bool valid = hasDecimalDigits(word) && beginHour <= 23 && beginMinute <= 59 && endHour <= 24 &&
                       endMinute <= 59 && (endHour < 24 || endMinute == 0) &&
                       beginHour * 60 + beginMinute < endHour * 60 + endMinute;
    if (!valid)
      throwParameterError(" INTERVAL:" + std::to_string(interval) + " " + slotName + " SLOT",
                          notValid(word, true).c_str(), i);
  }
}

// A weekday is a plain number from 1 to 7, whereas a calendar date is written in decimal digits,
// 0x20240229 being 29 February 2024.
void InpMsg::preprocessDate(Word value, DateType type, long index) {
  if (type == dtWeekDay) {
    if (value < 1 || value > 7) throwParameterError("WEEKDAY (AS DATE)", notValid(value, false).c_str(), index);
    return;
  }
  if (!hasDecimalDigits(value) ||
      !isCalendarDate(decimalOf(value >> 16), decimalOf((value >> 8) & 0xFF), decimalOf(value & 0xFF)) ||
      decimalOf(value >> 16) == 0)
    throwParameterError("DATE", notValid(value, true).c_str(), index);
}

// Unlike the dates above, these fields are binary: 0x07E8021D is 29 February 2024. A zero date is
// accepted only with a zero time.
void InpMsg::preprocessTimeout(const char *name, Word date, Word time) {
  const std::string label = name;
  if (date == 0) {
    if (time != 0)
      throwParameterError(label + " DATE/TIME (NULL DATE, NON-NULL TIME)", "TIME OR DATE IS NOT VALID", -1);
    return;
  }
  if (!isCalendarDate(date >> 16, (date >> 8) & 0xFF, date & 0xFF))
    throwParameterError(label + " DATE", "DATE IS NOT VALID", -1);
  // The hour and minute take one byte each and the low half runs to 59999, so 0x173BEA5F is the
  // largest time accepted.
  if ((time >> 24) > 23 || ((time >> 16) & 0xFF) > 59 || (time & 0xFFFF) > 59999)
    throwParameterError(label + " TIME", "TIME IS NOT VALID", -1);
}

unsigned char *InpMsg::preprocessTableDescriptor(unsigned char *descriptor, bool withFilters) {
  // Asking for 0 bytes checks just the start address; a descriptor beyond the end would make the
  // subtraction below wrap to a huge size.
  operand(descriptor, 0, "TABLE DESCRIPTOR");
  const std::size_t available = iv_pIP + iv_uInstructionLength - descriptor;
  DescriptorLayout layout = readDescriptorLayout(descriptor, available, false);
  for (Word c = 0; c < layout.uFixedCount; ++c)
    preprocessString("FIXED COLUMN QUALIFIER", descriptor + layout.fixedColumnOffset(c) + 4, c, stmCouldBeNull);
  unsigned char *end = descriptor + layout.size;
  // The filter array starts right after the descriptor, so the returned address must move past it
  // too. It may be empty without a warning.
  if (withFilters && (layout.uRowWord & cv_uFilterArrayFollows))
    end = preprocessArray("REGX FILTER", end, true, stmRegExp);
  return end;
}

// Both conversions happen in place, so this must run only once for each text.
const char *InpMsg::preprocessInlineText(const char *name, unsigned char *lengthWord) {
  operand(lengthWord, 4, name);
  if (iv_fTranslateWords) translate(lengthWord);
  const std::size_t length = loadWord(lengthWord);
  char *text = reinterpret_cast<char *>(lengthWord + 4);
  const std::size_t room = iv_pIP + iv_uInstructionLength - (lengthWord + 4);
  // The length must be below the room to leave a byte for the NUL: with 8 bytes left, 7 characters
  // fit. Testing it first also keeps the read of the NUL inside the instruction.
  if (length >= room || text[length] != 0) throwParameterError(name, "TEXT EXCEEDS THE INSTRUCTION", -1);
  if (iv_fTranslateChars) translate(text, length, ceEBCDIC);
  return text;
}

}  // namespace ZelDataVector
