#pragma once

#include <memory>
#include <string>
#include <vector>

#include "grindle/codec/TvsToken.h"

namespace ZelGrindle {

// Splits program text into tokens. "#" starts a comment to the end of the line; line ends
// inside brackets or parentheses do not end a statement, so that long operands may span
// lines. The last token is always tkEnd.
std::vector<TvsToken> lexTvs(const std::string &text, std::shared_ptr<const std::string> file);

// The first token of a text, with the offsets where it begins and where reading goes on.
struct TvsLexedToken {
  TvsToken token;
  std::size_t begin = 0;
  std::size_t end = 0;
};
TvsLexedToken lexFirstTvs(const std::string &text, std::shared_ptr<const std::string> file);

}  // namespace ZelGrindle
