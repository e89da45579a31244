#pragma once
// The engine's mutable text: names being built, messages, expressions, numbers in text
// form, word lists. It owns one variable string of the engine-file library and does every
// edit through it.
//
// Positions are 1-based; 0 means not found or none. An invalid record, or the library's
// error flag found set after an append, insert, change or set, throws std::exception; the
// flag stays set (so later appends throw too) until erase clears it.
//
// Words: a word ends at a blank (0x20); the blank and every white-space character after
// it separate it from the next word. So word(0) and word(1) are both the text before the
// first blank, and a text that begins with a blank has that whole text as word 1 (the
// empty stretch before the blank reads as "to the end"); callers rely on this.
#include <cstddef>
#include <ostream>

#include "engine/foundation/IToken.h"

struct zel_VarString;

class IString {
 public:
  IString();
  IString(const IString &other);
  IString(const char *text);  // null gives the empty text
  explicit IString(unsigned long value);  // its decimal digits
  ~IString();

  // Replaces the text; a null text is an error.
  IString &set(const char *text);
  IString &operator=(const char *text) { return set(text); }
  IString &operator=(const IString &other);

  std::size_t length() const;
  const char *c_str() const;
  operator const char *() const;  // the text, null when no record is held

  // The leading number of the text; parsing stops at the first character that does not
  // belong to it (0 for none).
  unsigned long asUnsigned(int base = 10) const;
  long asInt() const;

  bool includes(const char *text) const;
  unsigned indexOf(const char *text) const;
  unsigned indexOf(char character) const;
  unsigned lastIndexOf(const char *text) const;
  unsigned lastIndexOf(char character) const;
  // With start 0 as indexOf; otherwise searches from position start and counts the
  // position returned from there (1 = at start).
  unsigned find(char character, unsigned start) const;
  unsigned find(const char *text, unsigned start) const;

  int compare(const IString &other) const;
  bool equal(const char *text) const;
  bool equal(const IString &other) const;

  // `length` characters from position `start`; 0 takes the rest. A range running past the
  // end, or start 0, gives the empty text.
  IString subString(unsigned start, unsigned length) const;
  // From position start up to, not including, position end; end 0 takes the rest.
  IString substr(unsigned start, unsigned end) const;

  IString word(unsigned n) const;
  // The number of the last non-empty word; callers walk word(1) .. word(numWords()).
  unsigned numWords() const;
  // The number of the word from which the phrase's words follow one another as whole
  // words, searching from word `startWord` (1 when 0); 0 when absent or the phrase is empty.
  unsigned indexOfPhrase(const IString &phrase, unsigned startWord) const;
  unsigned wordIndexOfPhrase(const IString &phrase) const;

  IToken tokenize(char separator) const;

  // Edits return the string itself.
  IString &append(const IString &other);
  IString &append(const char *text);
  IString &operator+=(const IString &other) { return append(other); }
  IString &operator+=(const char *text) { return append(text); }
  IString &operator+=(char character);  // exactly that byte; NUL is an error
  // Puts the text after the first `position` characters (0 puts it in front); a position
  // past the end is an error.
  IString &insert(unsigned position, const char *text);
  // Replaces every occurrence of `from` (an empty pattern is an error).
  IString &change(const char *from, const char *to);
  // Removes `count` characters from position `start`; start 0 removes nothing.
  IString &remove(unsigned start, unsigned count);
  // Removes `count` words from word `first`, with the blanks that separated them; removing
  // the last words also drops the blanks before them.
  IString &removeWords(unsigned first, unsigned count);
  IString &lowerCase();
  IString &upperCase();
  // Pads on the left with `pad` up to `width` characters; a longer text is kept whole.
  IString &rightJustify(unsigned width, char pad);
  IString &stripLeading();   // blanks
  IString &stripTrailing();  // blanks
  // Cuts the text to `count` characters and keeps it there: later edits keep only the first
  // `count` characters, without an error.
  IString &limit(unsigned count);
  // The empty text; clears the error flag.
  IString &erase();
  // Replaces a text that is wholly a decimal number (also the empty text, read as 0) by
  // its hexadecimal digits in lower case; any other text becomes empty.
  IString &d2x();
  static IString d2x(const IString &decimal);

  friend bool operator==(const IString &left, const IString &right) { return left.equal(right); }
  friend bool operator==(const IString &left, const char *right) { return left.equal(right); }
  friend bool operator==(const char *left, const IString &right) { return right.equal(left); }
  friend bool operator!=(const IString &left, const IString &right) { return !left.equal(right); }
  friend bool operator!=(const IString &left, const char *right) { return !left.equal(right); }
  friend bool operator!=(const char *left, const IString &right) { return !right.equal(left); }
  friend IString operator+(const IString &left, const IString &right);
  friend IString operator+(const IString &left, const char *right);
  friend IString operator+(const char *left, const IString &right);
  friend std::ostream &operator<<(std::ostream &os, const IString &text);

 private:
  void check() const;
  char *text() const;
  // Holds the record an edit returned; when `testError` and the error flag is set, throws.
  IString &adopt(zel_VarString *record, bool testError);
  // Start of word n as word() counts, or null when the text has fewer blanks.
  const char *wordStart(unsigned n) const;

  zel_VarString *_hva;
};
