/*
 * Walks a select string once from left to right and cuts it into tokens, each with its kind and
 * 1-based position. tokenize tells from the first characters what begins, and read_quoted and
 * read_number return the index just past what they took, where the loop goes on. The list ends
 * with an End token even for an empty string, so its reader can stop on a kind instead of a
 * length. Grammar and number ranges are not checked here.
 */
#include "platform/registry/select/internal/SelectLexer.h"

#include <cctype>

#include "platform/registry/select/SelectError.h"

namespace dorv_select {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The cast is needed because the character functions are undefined for negative values, which
// bytes above 0x7F have where char is signed.
bool starts_name(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool continues_name(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

struct Operator {
  const char *spelling;
  TokenKind kind;
};

// Longest spellings first, so that "==" is not read as "=" followed by "=".
constexpr Operator OPERATORS[] = {
    {"==", TokenKind::Equal},     {"=~", TokenKind::Match},      {"!=", TokenKind::NotEqual},
    {"<=", TokenKind::LessEqual}, {">=", TokenKind::GreaterEqual}, {"|<", TokenKind::Contains},
    {"&&", TokenKind::And},       {"||", TokenKind::Or},         {"=", TokenKind::Equal},
    {"<", TokenKind::Less},       {">", TokenKind::Greater},     {"!", TokenKind::Not},
    {"(", TokenKind::Open},       {")", TokenKind::Close},       {"{", TokenKind::OpenSet},
    {"}", TokenKind::CloseSet},   {",", TokenKind::Comma},       {".", TokenKind::Dot},
};

// A quoted text from its opening quote; a backslash before the quote character or before
// another backslash stands for that character, any other backslash is kept as written so
// that patterns keep their own escapes.
size_t read_quoted(std::string_view s, size_t i, std::string &out) {
  const char quote = s[i];
  // Kept so that an unclosed text is reported at its opening quote rather than at the end of the
  // string.
  const size_t start = i++;
  while (i < s.size() && s[i] != quote) {
    // Stepping over the backslash appends the escaped character below and keeps an escaped quote
    // from ending the loop: in 'web\' the last quote belongs to the text, which is therefore
    // unclosed.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == quote || s[i + 1] == '\\')) ++i;
    out += s[i++];
  }
  if (i >= s.size()) throw SelectError(start + 1, "quoted text is not closed");
  return i + 1;
}

// Digits of a decimal, hexadecimal or real number; the compiler checks its range.
size_t read_number(std::string_view s, size_t i) {
  if (s[i] == '-' || s[i] == '+') ++i;
  // A bare "0x" also comes back as a number token, without digits.
  if (s.substr(i, 2) == "0x" || s.substr(i, 2) == "0X") {
    i += 2;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i;
  }
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Looks ahead with j and moves i only once a digit is found: "5e-1" is taken whole, but for
    // "5e" i stays on the "e", which tokenize then refuses.
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      i = j;
      while (i < s.size() && is_digit(s[i])) ++i;
    }
  }
  return i;
}

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (true) {
    while (i < s.size() && is_blank(s[i])) ++i;
    Token t;
    t.position = i + 1;
    if (i >= s.size()) {
      tokens.push_back(t);
      return tokens;
    }
    const char c = s[i];
    // A sign counts only directly before a digit; no operator starts with "-" or "+", so elsewhere
    // it is refused.
    const bool signed_number = (c == '-' || c == '+') && i + 1 < s.size() && is_digit(s[i + 1]);
    if (starts_name(c)) {
      size_t j = i;
      while (j < s.size() && continues_name(s[j])) ++j;
      t.kind = TokenKind::Name;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '"' || c == '\'') {
      t.kind = TokenKind::Text;
      i = read_quoted(s, i, t.text);
    } else if (is_digit(c) || signed_number) {
      const size_t j = read_number(s, i);
      // Without this check "12ab" would split into the number 12 and the name ab.
      if (j < s.size() && continues_name(s[j]))
        throw SelectError(j + 1, "unexpected character '" + std::string(1, s[j]) + "' in a number");
      t.kind = TokenKind::Number;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '@' && i + 1 < s.size() && s[i + 1] == 'P' &&
               (i + 2 >= s.size() || !continues_name(s[i + 2]))) {
      // "@Px" does not get here; it falls through to the operator table, which has no "@".
      t.kind = TokenKind::Previous;
      i += 2;
    } else {
      bool found = false;
      for (const Operator &op : OPERATORS) {
        const std::string_view spelling(op.spelling);
        // substr shortens at the end of the string, so a lone last "=" cannot match "==".
        if (s.substr(i, spelling.size()) == spelling) {
          t.kind = op.kind;
          t.text = std::string(spelling);
          i += spelling.size();
          found = true;
          break;
        }
      }
      if (!found) throw SelectError(i + 1, "unexpected character '" + std::string(1, c) + "'");
    }
    tokens.push_back(std::move(t));
  }
}

// Operators are named by the spelling tokenize stored, so "=" and "==" read as written though they
// share a kind; End and Previous carry no text and need fixed words.
std::string describe(const Token &token) {
  switch (token.kind) {
    case TokenKind::End: return "the end of the string";
    case TokenKind::Name: return "\"" + token.text + "\"";
    case TokenKind::Text: return "the quoted text \"" + token.text + "\"";
    case TokenKind::Number: return "the number " + token.text;
    case TokenKind::Previous: return "\"@P\"";
    default: return "\"" + token.text + "\"";
  }
}

}  // namespace dorv_select
