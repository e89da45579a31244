/*
 * Hands over, counts and frees the buffers of a split text.
 */
#include "engine/foundation/IToken.h"

#include "platform/grindle/vstring/Argz.h"
#include "platform/grindle/vstring/ZelMemory.h"

IToken::IToken(IToken &&other) noexcept
    : tokenbuffer(other.tokenbuffer), tokens(other.tokens), size(other.size) {
  // Cleared so that only the new object frees the buffers.
  other.tokenbuffer = nullptr;
  other.tokens = nullptr;
  other.size = 0;
}

IToken::~IToken() {
  zel_free(tokens);
  zel_free(tokenbuffer);
}

std::size_t IToken::count() const { return zel_argz_count(tokenbuffer, size); }
