#pragma once
// A text split at a separator character: the pieces one after another in one argz buffer,
// with an array of pointers to them. Built by IString::tokenize; it owns both buffers.
#include <cstddef>

class IToken {
 public:
  IToken(char *buffer, char **pieces, std::size_t bufferSize)
      : tokenbuffer(buffer), tokens(pieces), size(bufferSize) {}
  IToken(IToken &&other) noexcept;
  IToken(const IToken &) = delete;
  IToken &operator=(const IToken &) = delete;
  IToken &operator=(IToken &&) = delete;
  ~IToken();

  // Number of pieces; tokens[0 .. count()-1] point at them and tokens[count()] is null.
  std::size_t count() const;

  char *tokenbuffer;   // the pieces, each NUL-terminated (null when there is none)
  char **tokens;       // one slot more than there are pieces
  std::size_t size;    // bytes in tokenbuffer
};
