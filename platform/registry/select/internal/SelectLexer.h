#pragma once
// Splits a select string into tokens; used by the select compiler only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_select {

enum class TokenKind {
  End,
  Name,      // attribute name (letters, digits, '_'; not starting with a digit)
  Dot,       // '.' between a structured attribute and its field
  Previous,  // "@P"
  Text,      // quoted text, escapes resolved
  Number,    // numeric literal, as written
  Equal,     // "==" or "="
  NotEqual,  // "!="
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Match,     // "=~"
  Contains,  // "|<"
  And,       // "&&"
  Or,        // "||"
  Not,       // "!"
  Open,      // '('
  Close,     // ')'
  OpenSet,   // '{' starts an array of values
  CloseSet,  // '}'
  Comma,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;     // the name, the resolved quoted text, or the number as written
  size_t position = 0;  // 1-based position of the token's first character
};

// Throws SelectError at the first character that starts no token, or at an unterminated
// quoted text.
std::vector<Token> tokenize(std::string_view source);

// How a token is named in error messages.
std::string describe(const Token &token);

}  // namespace dorv_select
