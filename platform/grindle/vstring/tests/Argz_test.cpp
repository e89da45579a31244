/*
 * Tests splitting through one helper that runs create, count and extract in that order and copies
 * the pieces out before it frees both buffers.
 */
#include "platform/grindle/vstring/Argz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/grindle/vstring/ZelMemory.h"

namespace {

std::vector<std::string> split(const char *text, char separator) {
  char *buffer = nullptr;
  // Starts at 99 so that a call leaving the size unset shows up.
  std::size_t size = 99;
  EXPECT_EQ(zel_argz_create_sep(text, separator, &buffer, &size), 0);
  // For a null buffer the size is 0, so neither call below reads it.
  const std::size_t count = zel_argz_count(buffer, size);
  auto **argv = static_cast<char **>(zel_malloc((count + 1) * sizeof(char *)));
  zel_argz_extract(buffer, size, argv);
  EXPECT_EQ(argv[count], nullptr);
  std::vector<std::string> pieces(argv, argv + count);
  zel_free(argv);
  zel_free(buffer);
  return pieces;
}

TEST(Argz, SplitsAndLeavesOutEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split("a,b,c", ','), (V{"a", "b", "c"}));
  EXPECT_EQ(split(",a,,b,", ','), (V{"a", "b"}));
  EXPECT_EQ(split("abc", ','), (V{"abc"}));
  EXPECT_EQ(split("", ','), V{});
  EXPECT_EQ(split(",,", ','), V{});
  EXPECT_EQ(split(nullptr, ','), V{});
  EXPECT_EQ(split("x y", ' '), (V{"x", "y"}));
}

}  // namespace
