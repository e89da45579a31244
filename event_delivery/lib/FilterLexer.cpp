/*
 * Cuts a filter line or an event text into tokens for the parser and wraps the POSIX regular
 * expression calls. Each getNextToken call overwrites the token text held in the LexerState, so a
 * caller that needs it longer must copy it. That text starts in the inline buffer and moves to the
 * heap when it outgrows it, which is why cleanupLexerState has to follow the last token. Only a
 * filter yields expression tokens; in an event the same spelling stays plain text.
 */
#include <cctype>
#include <cstring>

#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"

namespace {

// The token being read and its length, kept in the lexer's token buffer.
class TokenWriter {
 public:
  explicit TokenWriter(LexerState &lexer) : lexer_(lexer) { lexer_.token[0] = 0; }
  void add(char c) {
    // Room is kept for the closing null: 511 characters fit into 512 bytes, and the next one
    // doubles the buffer to 1024.
    if (length_ + 1 >= lexer_.token_size) grow();
    lexer_.token[length_++] = c;
    lexer_.token[length_] = 0;
  }
  void dropTrailingSpace() {
    while (length_ && isspace(static_cast<unsigned char>(lexer_.token[length_ - 1]))) lexer_.token[--length_] = 0;
  }

 private:
  void grow() {
    long size = lexer_.token_size * 2;
    auto *bigger = static_cast<char *>(doMalloc(size));
    memcpy(bigger, lexer_.token, length_ + 1);
    // The inline buffer is part of the LexerState and must not be freed; only an earlier heap
    // buffer is.
    if (lexer_.token != lexer_.inline_token) doFree(lexer_.token);
    lexer_.token = bigger;
    lexer_.token_size = size;
  }
  LexerState &lexer_;
  long length_ = 0;
};

bool atEnd(const LexerState &lexer) { return lexer.remaining <= 0 || *lexer.rest == 0; }

char take(LexerState &lexer) {
  --lexer.remaining;
  return *lexer.rest++;
}

// Past the end this gives 0, which equals none of the characters tested for, so looking ahead
// needs no length check of its own.
char peek(const LexerState &lexer, long ahead) { return ahead < lexer.remaining ? lexer.rest[ahead] : 0; }

}  // namespace

extern "C" {

void initLexerState_l(LexerState *lexer, const char *text, long length) {
  // The token pointer refers into the struct itself, so a LexerState must not be copied bytewise.
  lexer->token = lexer->inline_token;
  lexer->token[0] = 0;
  lexer->token_size = LEXER_INLINE_SIZE;
  lexer->error = 0;
  lexer->rest = text ? text : "";
  lexer->remaining = text ? length : 0;
}

void initLexerState(LexerState *lexer, const char *text) {
  initLexerState_l(lexer, text, text ? static_cast<long>(strlen(text)) : 0);
}

void cleanupLexerState(LexerState *lexer) {
  if (lexer->token != lexer->inline_token) doFree(lexer->token);
  lexer->token = lexer->inline_token;
  lexer->token_size = LEXER_INLINE_SIZE;
}

int getNextToken(LexerState *lexer, int filter) {
  TokenWriter token(*lexer);
  while (!atEnd(*lexer) && isspace(static_cast<unsigned char>(*lexer->rest))) take(*lexer);
  if (atEnd(*lexer)) return TOKEN_END;
  char c = *lexer->rest;
  if (c == ';' || c == '=') {
    take(*lexer);
    token.add(c);
    return c == ';' ? TOKEN_SEMICOLON : TOKEN_EQUALS;
  }
  if (c == '\'') {
    take(*lexer);
    for (;;) {
      if (atEnd(*lexer)) {
        lexer->error = 1;
        return TOKEN_TEXT;
      }
      char q = take(*lexer);
      if (q != '\'') {
        token.add(q);
      } else if (peek(*lexer, 0) == '\'') {
        token.add(take(*lexer));
      } else {
        return TOKEN_TEXT;
      }
    }
  }
  if (c == 'r' && peek(*lexer, 1) == 'e' && peek(*lexer, 2) == ':' && peek(*lexer, 3) == '\'') {
    for (int i = 0; i < 4; ++i) {
      char p = take(*lexer);
      // An event keeps the prefix and the quotes, so that its value stays as it was written.
      if (!filter) token.add(p);
    }
    for (;;) {
      if (atEnd(*lexer)) {
        lexer->error = 1;
        return TOKEN_TEXT;
      }
      char e = take(*lexer);
      // A backslash takes the next character with it, so \' does not end the expression; both
      // characters go on to regcomp.
      if (e == '\\' && !atEnd(*lexer)) {
        token.add(e);
        token.add(take(*lexer));
      } else if (e == '\'') {
        if (!filter) token.add(e);
        return filter ? TOKEN_EXPRESSION : TOKEN_TEXT;
      } else {
        token.add(e);
      }
    }
  }
  while (!atEnd(*lexer) && *lexer->rest != ';' && *lexer->rest != '=') token.add(take(*lexer));
  // Only unquoted text is trimmed, and inner spaces stay: " a b ;" gives "a b", while a quoted
  // text keeps its outer spaces.
  token.dropTrailingSpace();
  return TOKEN_TEXT;
}

// Whether a repetition follows a repetition ("a*+", "a+{2}"): their meaning is undefined in
// extended expressions, and the C library compiles long runs of them into automata of
// exponential size.
static bool stackedRepetition(const char *expression) {
  bool afterRepetition = false, inBracket = false;
  for (const char *at = expression; *at != '\0'; ++at) {
    if (inBracket) {
      if (*at == ']') inBracket = false;
      continue;
    }
    const bool repetition = *at == '*' || *at == '+' || *at == '?' || *at == '{';
    if (repetition && afterRepetition) return true;
    afterRepetition = repetition;
    // An escaped character is literal and is skipped: in "\**" only the second star repeats, so
    // the expression is accepted.
    if (*at == '\\' && at[1] != '\0') {
      ++at;
    } else if (*at == '[') {
      inBracket = true;
      if (at[1] == '^') ++at;
      // A ] directly after [ or [^ is a member of the set and does not close it.
      if (at[1] == ']') ++at;
    } else if (*at == '{') {
      while (at[1] != '\0' && at[1] != '}') ++at;
      // The whole interval counts as one repetition, so "a{2}*" is refused when the star follows.
      if (at[1] == '}') ++at;
    }
  }
  return false;
}

int yrn_regcomp(regex_t *compiled, const char *expression) {
  if (stackedRepetition(expression)) return REG_BADRPT;
  return regcomp(compiled, expression, REG_EXTENDED | REG_NOSUB);
}

int yrn_regexec(const regex_t *compiled, const char *text) { return regexec(compiled, text, 0, nullptr, 0); }

}  // extern "C"
