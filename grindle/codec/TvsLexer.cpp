/*
 * Splits program text into tokens, with the position of each kept for error messages. lexTvs runs
 * to the end of the text, while lexFirstTvs reads one token and tells which bytes it covers. Both
 * drive Lexer::next, which skips blanks and comments, picks a reader by the first character and
 * leaves iv_at behind the token. Everything moves through advance(), which keeps line and column
 * in step with the offset. The bracket depth carries over from token to token and decides whether
 * a line end counts.
 */
#include "grindle/codec/internal/TvsLexer.h"

#include <cctype>

#include "grindle/codec/internal/TvsStamp.h"

namespace ZelGrindle {
namespace {

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// A name may hold '-', so a-1 is one name and not a name and a number.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

class Lexer {
 public:
  Lexer(const std::string &text, std::shared_ptr<const std::string> file) : iv_text(text), iv_file(std::move(file)) {}

  // The end token is stored too, so the result has at least one element and the last one is tkEnd.
  std::vector<TvsToken> run() {
    std::vector<TvsToken> tokens;
    do tokens.push_back(next());
    while (tokens.back().kind != TvsToken::tkEnd);
    return tokens;
  }

  // The next token; `begin` receives the offset it starts at.
  TvsToken next(std::size_t *begin = nullptr) {
    while (true) {
      skipBlanks();
      TvsToken token;
      token.where = position();
      if (begin) *begin = iv_at;
      if (iv_at >= iv_text.size()) {
        token.kind = TvsToken::tkEnd;
        return token;
      }
      char c = iv_text[iv_at];
      if (c == '\n' || c == ';') {
        advance();
        // Inside brackets a line end is dropped, so a list can span lines; ';' still gives a token
        // there. The loop then starts over, and begin is set anew for the token returned.
        if (iv_depth > 0 && c == '\n') continue;
        token.kind = TvsToken::tkNewline;
        token.text = c == ';' ? ";" : "\n";
      } else if (c == '"') {
        readString(token);
      } else if (c == '@') {
        readStamp(token);
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '-' && iv_at + 1 < iv_text.size() && std::isdigit(static_cast<unsigned char>(iv_text[iv_at + 1])))) {
        readNumber(token);
      } else if (isNameStart(c)) {
        token.kind = TvsToken::tkName;
        token.text = readName();
      } else if (c == '.' || c == '$') {
        advance();
        if (iv_at >= iv_text.size() || !isNameStart(iv_text[iv_at]))
          throw TvsError(token.where, std::string("a name must follow '") + c + "'");
        token.kind = c == '.' ? TvsToken::tkDirective : TvsToken::tkReference;
        token.text = readName();
      } else if (c == '=' || c == ',' || c == '(' || c == ')' || c == '[' || c == ']' || c == ':') {
        advance();
        if (c == '(' || c == '[') ++iv_depth;
        // iv_depth is unsigned: without the test a stray closing bracket would wrap it to a huge
        // value and later line ends would be dropped.
        if ((c == ')' || c == ']') && iv_depth > 0) --iv_depth;
        token.kind = TvsToken::tkPunct;
        token.text = std::string(1, c);
      } else {
        throw TvsError(token.where, std::string("unexpected character '") + printable(c) + "'");
      }
      return token;
    }
  }

  std::size_t offset() const { return iv_at; }

 private:
  static std::string printable(char c) {
    if (std::isprint(static_cast<unsigned char>(c))) return std::string(1, c);
    static const char digits[] = "0123456789abcdef";
    unsigned char u = static_cast<unsigned char>(c);
    return std::string("\\x") + digits[u >> 4] + digits[u & 15];
  }

  TvsPosition position() const {
    TvsPosition p;
    p.file = iv_file;
    p.line = iv_line;
    p.column = iv_column;
    return p;
  }

  // The caller makes sure a character is left. Columns count bytes, and a tab counts as one.
  void advance() {
    if (iv_text[iv_at] == '\n') {
      ++iv_line;
      iv_column = 1;
    } else {
      ++iv_column;
    }
    ++iv_at;
  }

  // A comment ends before its line end, which stays for next() to handle.
  void skipBlanks() {
    while (iv_at < iv_text.size()) {
      char c = iv_text[iv_at];
      if (c == ' ' || c == '\t' || c == '\r') {
        advance();
      } else if (c == '#') {
        while (iv_at < iv_text.size() && iv_text[iv_at] != '\n') advance();
      } else {
        return;
      }
    }
  }

  std::string readName() {
    std::size_t start = iv_at;
    while (iv_at < iv_text.size() && isNameChar(iv_text[iv_at])) advance();
    return iv_text.substr(start, iv_at - start);
  }

  void readNumber(TvsToken &token) {
    std::size_t start = iv_at;
    bool negative = iv_text[iv_at] == '-';
    if (negative) advance();
    unsigned base = 10;
    if (iv_text.compare(iv_at, 2, "0x") == 0 || iv_text.compare(iv_at, 2, "0X") == 0) {
      base = 16;
      advance();
      advance();
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    // Letters are taken as well, so 12ab is a malformed number and not 12 followed by a name.
    while (iv_at < iv_text.size() && std::isalnum(static_cast<unsigned char>(iv_text[iv_at]))) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(iv_text[iv_at])));
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99);
      if (digit >= static_cast<int>(base)) throw TvsError(token.where, "malformed number");
      value = value * base + digit;
      // Tested after each digit, so value cannot outgrow its 64 bits. 0x1F gives 1, then 1 * 16 +
      // 15 = 31; the sign is applied at the end, so the range is -4294967295 to 4294967295.
      if (value > 0xFFFFFFFFLL) throw TvsError(token.where, "number out of range");
      ++digits;
      advance();
    }
    if (digits == 0) throw TvsError(token.where, "malformed number");
    token.kind = TvsToken::tkNumber;
    token.number = negative ? -value : value;
    token.text = iv_text.substr(start, iv_at - start);
  }

  void readStamp(TvsToken &token) {
    advance();
    std::size_t start = iv_at;
    while (iv_at < iv_text.size() && (std::isalnum(static_cast<unsigned char>(iv_text[iv_at])) ||
                                      iv_text[iv_at] == '-' || iv_text[iv_at] == ':' || iv_text[iv_at] == '.'))
      advance();
    token.kind = TvsToken::tkStamp;
    token.text = iv_text.substr(start, iv_at - start);
    std::uint32_t date = 0;
    if (!parseStamp(token.text, date, token.time))
      throw TvsError(token.where, "malformed time stamp '@" + token.text + "'");
    token.number = date;
  }

  void readString(TvsToken &token) {
    token.kind = TvsToken::tkString;
    advance();
    while (true) {
      if (iv_at >= iv_text.size() || iv_text[iv_at] == '\n') throw TvsError(token.where, "unterminated string");
      char c = iv_text[iv_at];
      if (c == '"') {
        advance();
        return;
      }
      if (c == '$' && iv_at + 1 < iv_text.size() && iv_text[iv_at + 1] == '{') {
        TvsPosition at = position();
        advance();
        advance();
        if (iv_at >= iv_text.size() || !isNameStart(iv_text[iv_at])) throw TvsError(at, "a name must follow '${'");
        std::string name = readName();
        if (iv_at >= iv_text.size() || iv_text[iv_at] != '}') throw TvsError(at, "'}' expected after '${" + name);
        advance();
        // The reference is taken out of the text and noted with the offset where its value
        // belongs: ab${x}c gives the text abc and the entry (2, x).
        token.substitutions.emplace_back(token.text.size(), name);
        continue;
      }
      advance();
      if (c != '\\') {
        token.text += c;
        continue;
      }
      TvsPosition at = position();
      if (iv_at >= iv_text.size()) throw TvsError(token.where, "unterminated string");
      char e = iv_text[iv_at];
      advance();
      switch (e) {
        case 'n': token.text += '\n'; break;
        case 't': token.text += '\t'; break;
        case 'r': token.text += '\r'; break;
        case '\\': token.text += '\\'; break;
        case '"': token.text += '"'; break;
        // Lets a text hold a plain '${', which would otherwise start a reference.
        case '$': token.text += '$'; break;
        case 'x': {
          // Two digits are required and no more are taken: \x41 gives 4 * 16 + 1 = 65, and a digit
          // after it is ordinary text.
          int value = 0;
          for (int i = 0; i < 2; ++i) {
            if (iv_at >= iv_text.size() || !std::isxdigit(static_cast<unsigned char>(iv_text[iv_at])))
              throw TvsError(at, "two hexadecimal digits must follow '\\x'");
            char h = static_cast<char>(std::tolower(static_cast<unsigned char>(iv_text[iv_at])));
            value = value * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : h - 'a' + 10);
            advance();
          }
          if (value == 0) throw TvsError(at, "a text cannot hold the byte 0");
          token.text += static_cast<char>(value);
          break;
        }
        default: throw TvsError(at, std::string("unknown escape '\\") + printable(e) + "'");
      }
    }
  }

  // A reference, so the text must outlive the Lexer; both entry functions hold it for the whole
  // call.
  const std::string &iv_text;
  std::shared_ptr<const std::string> iv_file;
  std::size_t iv_at = 0;
  unsigned iv_line = 1;
  unsigned iv_column = 1;
  unsigned iv_depth = 0;
};

}  // namespace

std::vector<TvsToken> lexTvs(const std::string &text, std::shared_ptr<const std::string> file) {
  return Lexer(text, std::move(file)).run();
}

// The token covers the bytes from begin up to, not including, end. Text of blanks alone gives
// tkEnd with both at the text's size.
TvsLexedToken lexFirstTvs(const std::string &text, std::shared_ptr<const std::string> file) {
  Lexer lexer(text, std::move(file));
  TvsLexedToken first;
  first.token = lexer.next(&first.begin);
  first.end = lexer.offset();
  return first;
}

}  // namespace ZelGrindle
