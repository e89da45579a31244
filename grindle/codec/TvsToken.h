#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "grindle/codec/TvsError.h"

namespace ZelGrindle {

// One token of the text form.
struct TvsToken {
  enum Kind {
    tkEnd,        // end of the input
    tkNewline,    // end of a statement: a line end or ";"
    tkName,       // identifier: letters, digits, "_" and "-", not starting with a digit or "-"
    tkDirective,  // "." and an identifier; text without the dot
    tkReference,  // "$" and an identifier; text without the dollar
    tkNumber,     // decimal or 0x hexadecimal, optionally negative
    tkString,     // quoted text, escapes decoded
    tkStamp,      // "@YYYY-MM-DD[THH:MM[:SS[.mmm]]]": number holds the date word, time the time word
    tkPunct       // one of = , ( ) [ ] :
  };

  Kind kind = tkEnd;
  std::string text;  // names, directives, references, string contents, punctuation, number spelling
  std::int64_t number = 0;
  std::uint32_t time = 0;
  // String tokens: the "${name}" references inside, at offsets of the decoded text.
  std::vector<std::pair<std::size_t, std::string>> substitutions;
  TvsPosition where;

  bool is(Kind k, const char *t) const { return kind == k && text == t; }
  bool isPunct(char c) const { return kind == tkPunct && text.size() == 1 && text[0] == c; }
};

}  // namespace ZelGrindle
