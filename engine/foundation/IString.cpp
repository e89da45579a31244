/*
 * Edits and searches a text held in one variable string record. An edit checks the record, passes
 * it to a library call and hands the returned record to adopt, which stores it and, where asked,
 * turns the error flag into an exception. Searches turn the library's 0-based offsets or C
 * pointers into 1-based positions through position. The word methods all rest on wordStart, so
 * they agree on where a word begins.
 */
#include "engine/foundation/IString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/grindle/vstring/Argz.h"
#include "platform/grindle/vstring/VarString.h"
#include "platform/grindle/vstring/ZelMemory.h"

namespace {

// Lets a constructor fail with bad_alloc instead of leaving a string without a record.
zel_VarString *created(zel_VarString *record) {
  if (record == nullptr) throw std::bad_alloc();
  return record;
}

// Converts a library offset (negative when absent) to a position.
unsigned position(long offset) { return offset < 0 ? 0 : static_cast<unsigned>(offset + 1); }

unsigned position(const char *text, const char *found) {
  return found == nullptr ? 0 : static_cast<unsigned>(found - text + 1);
}

// The cast is needed because isspace is undefined for negative char values.
bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

IString::IString() : _hva(created(zel_createVarString(4))) {}

IString::IString(const IString &other) : _hva(created(zel_createVarStringFromString(other.text()))) {}

IString::IString(const char *text) : _hva(created(zel_createVarStringFromString(text))) {}

IString::IString(unsigned long value) : _hva(created(zel_addLong2VarString(nullptr, value, 0, 10))) {}

IString::~IString() { zel_deleteVarString(_hva); }

void IString::check() const {
  if (zel_checkVarString(_hva) != ZEL_VARSTRING_OK) throw std::exception();
}

char *IString::text() const {
  check();
  return zel_VarStringText(_hva);
}

// The record is stored before the test, so the string owns what the library returned even when
// this throws. Without testError, neither a null record nor a set flag is reported.
IString &IString::adopt(zel_VarString *record, bool testError) {
  _hva = record;
  if (testError && (_hva == nullptr || (_hva->flags & ZEL_VARSTRING_ERROR) != 0))
    throw std::exception();
  return *this;
}

// The old text is emptied before the new one is added, so newText must not point into this
// string's own text.
IString &IString::set(const char *newText) {
  if (_hva != nullptr) zel_VarStringText(_hva)[0] = '\0';
  return adopt(zel_addString2VarString(_hva, newText), true);
}

// Both records are checked before the self test, which is needed because set would empty the
// source.
IString &IString::operator=(const IString &other) {
  check();
  const char *source = other.text();
  return &other == this ? *this : set(source);
}

std::size_t IString::length() const { return zel_strlen(zel_VarStringText(_hva)); }

const char *IString::c_str() const { return text(); }

IString::operator const char *() const {
  return _hva == nullptr ? nullptr : zel_VarStringText(_hva);
}

unsigned long IString::asUnsigned(int base) const { return std::strtoul(text(), nullptr, base); }

long IString::asInt() const { return std::strtol(text(), nullptr, 10); }

bool IString::includes(const char *pattern) const {
  return pattern != nullptr && std::strstr(text(), pattern) != nullptr;
}

unsigned IString::indexOf(const char *pattern) const {
  check();
  return position(zel_VarStringIndexOf(_hva, pattern, 0));
}

// Searching for NUL finds the terminator, so it gives length + 1 and not 0.
unsigned IString::indexOf(char character) const {
  const char *chars = text();
  return position(chars, std::strchr(chars, character));
}

unsigned IString::lastIndexOf(const char *pattern) const {
  check();
  return position(zel_VarStringLastIndexOf(_hva, pattern, 0));
}

unsigned IString::lastIndexOf(char character) const {
  const char *chars = text();
  return position(chars, std::strrchr(chars, character));
}

// The result counts from start: in "abcabc", find('a', 2) searches "bcabc" and gives 3, which is
// position 4 of the whole text.
unsigned IString::find(char character, unsigned start) const {
  return start == 0 ? indexOf(character) : subString(start, 0).indexOf(character);
}

unsigned IString::find(const char *pattern, unsigned start) const {
  return start == 0 ? indexOf(pattern) : subString(start, 0).indexOf(pattern);
}

int IString::compare(const IString &other) const {
  check();
  other.check();
  return zel_cmpVarVarString(_hva, other._hva);
}

bool IString::equal(const char *other) const {
  check();
  return zel_cmpVarString(_hva, other) == 0;
}

bool IString::equal(const IString &other) const { return compare(other) == 0; }

IString IString::subString(unsigned start, unsigned count) const {
  const std::size_t total = std::strlen(text());
  IString result;
  // For start 0 the unsigned subtraction wraps to the largest value, so one comparison rejects
  // both 0 and a start past the end. In "abcde", start 3 with count 3 reaches 5 and gives "cde";
  // count 4 would reach 6 and gives the empty text.
  if (start - 1u < total) {
    if (count == 0)
      result.append(text() + start - 1);
    else if (std::size_t{start} + count - 1 <= total)
      result.adopt(zel_addStringN2VarString(result._hva, text() + start - 1, count), true);
  }
  return result;
}

IString IString::substr(unsigned start, unsigned end) const {
  // The end is exclusive: substr(2, 5) takes 3 characters, positions 2 to 4.
  return subString(start, end != 0 ? end - start : 0);
}

const char *IString::wordStart(unsigned n) const {
  // After a trailing blank this returns the terminator, not null: "a " has an empty word 2, and
  // only word 3 is null.
  const char *p = text();
  for (unsigned i = 1; i < n; ++i) {
    p = std::strchr(p, ' ');
    if (p == nullptr) return nullptr;
    while (isWhite(*p)) ++p;
  }
  return p;
}

IString IString::word(unsigned n) const {
  const char *p = wordStart(n);
  if (p == nullptr) return IString();
  const char *blank = std::strchr(p, ' ');
  return subString(static_cast<unsigned>(p - text() + 1),
                   blank != nullptr ? static_cast<unsigned>(blank - p) : 0);
}

unsigned IString::numWords() const {
  // Walks to the null that ends the words and remembers the last non-empty one, so "a b " counts 2
  // although wordStart(3) is not null.
  unsigned last = 0;
  for (unsigned n = 1; wordStart(n) != nullptr; ++n)
    if (word(n).length() != 0) last = n;
  return last;
}

unsigned IString::indexOfPhrase(const IString &phrase, unsigned startWord) const {
  const unsigned phraseWords = phrase.numWords();
  const unsigned words = numWords();
  // Without this, an empty phrase would match at the first word tried.
  if (phraseWords == 0) return 0;
  // Stops where the rest has fewer words than the phrase. For "b c" in "a b c b c" from word 3,
  // word 3 fails and word 4 matches, giving 4.
  for (unsigned first = startWord == 0 ? 1 : startWord; first + phraseWords - 1 <= words; ++first) {
    unsigned matched = 0;
    while (matched < phraseWords && word(first + matched) == phrase.word(matched + 1)) ++matched;
    if (matched == phraseWords) return first;
  }
  return 0;
}

unsigned IString::wordIndexOfPhrase(const IString &phrase) const { return indexOfPhrase(phrase, 1); }

IToken IString::tokenize(char separator) const {
  char *buffer = nullptr;
  std::size_t size = 0;
  if (zel_argz_create_sep(text(), separator, &buffer, &size) != 0) throw std::bad_alloc();
  // One slot more than the pieces, for the null that ends the array.
  auto **pieces = static_cast<char **>(zel_malloc((zel_argz_count(buffer, size) + 1) * sizeof(char *)));
  if (pieces == nullptr) {
    zel_free(buffer);
    throw std::bad_alloc();
  }
  zel_argz_extract(buffer, size, pieces);
  // The pieces point into buffer, so the token takes ownership of both together.
  return IToken(buffer, pieces, size);
}

IString &IString::append(const IString &other) { return append(other.text()); }

IString &IString::append(const char *more) {
  check();
  return adopt(zel_addString2VarString(_hva, more), true);
}

IString &IString::operator+=(char character) {
  check();
  return adopt(zel_addChar2VarString(_hva, character), true);
}

IString &IString::insert(unsigned at, const char *more) {
  check();
  return adopt(zel_insertInVarString(_hva, more, at), true);
}

IString &IString::change(const char *from, const char *to) {
  check();
  return adopt(zel_VarStringSubstitute(_hva, from, to, 0), true);
}

IString &IString::remove(unsigned start, unsigned count) {
  check();
  // Positions are 1-based and the library's offsets 0-based, hence start - 1.
  return start == 0 ? *this : adopt(zel_VarStringRemove(_hva, start - 1, count), false);
}

IString &IString::removeWords(unsigned first, unsigned count) {
  const char *chars = text();
  const char *from = first == 0 || count == 0 ? nullptr : wordStart(first);
  if (from == nullptr || *from == '\0') return *this;
  const char *to = wordStart(first + count);
  // With no word left behind the range, the cut runs to the end of the text and back over the
  // blanks before it. From "a b c", removing word 2 leaves "a c"; removing words 2 and 3 leaves
  // "a".
  if (to == nullptr || *to == '\0') {
    to = chars + std::strlen(chars);
    while (from != chars && isWhite(from[-1])) --from;
  }
  return adopt(zel_VarStringRemove(_hva, static_cast<std::size_t>(from - chars),
                                   static_cast<std::size_t>(to - from)),
               false);
}

IString &IString::lowerCase() {
  check();
  return adopt(zel_VarStringToLower(_hva), false);
}

IString &IString::upperCase() {
  check();
  return adopt(zel_VarStringToUpper(_hva), false);
}

IString &IString::rightJustify(unsigned width, char pad) {
  check();
  return adopt(zel_VarStringJustify(_hva, width, pad), false);
}

IString &IString::stripLeading() {
  check();
  return adopt(zel_VarStringStripLeading(_hva), false);
}

IString &IString::stripTrailing() {
  check();
  return adopt(zel_VarStringStripTrailing(_hva), false);
}

IString &IString::limit(unsigned count) {
  check();
  adopt(zel_changeVarString(_hva, count), false);
  // Set after adopt, so that the limit lands on the record the cut returned.
  _hva->lengthLimit = count;
  return *this;
}

IString &IString::erase() {
  text()[0] = '\0';
  _hva->flags &= ~ZEL_VARSTRING_ERROR;
  return *this;
}

IString &IString::d2x() {
  char *end = nullptr;
  const unsigned long value = std::strtoul(text(), &end, 10);
  // Must be read before the text is cleared, because end points into it. "255" becomes "ff", "12a"
  // becomes empty, and the empty text becomes "0".
  const bool whole = *end == '\0';
  adopt(zel_breakRefVarString(_hva), false);
  zel_VarStringText(_hva)[0] = '\0';
  return whole ? adopt(zel_addInt2VarString(_hva, value, 16), false) : *this;
}

IString IString::d2x(const IString &decimal) {
  IString result(decimal);
  result.d2x();
  return result;
}

// append returns a reference to the temporary copy, so the result is copied out before that copy
// is destroyed; neither operand changes.
IString operator+(const IString &left, const IString &right) { return IString(left).append(right); }

IString operator+(const IString &left, const char *right) { return IString(left).append(right); }

IString operator+(const char *left, const IString &right) { return IString(left).append(right); }

std::ostream &operator<<(std::ostream &os, const IString &text) { return os << text.c_str(); }
