/*
 * Splits a text in one pass into NUL-ended pieces packed in a single buffer, counts them by their
 * NULs and hands out pointers into that buffer, which must therefore outlive the use of those
 * pointers.
 */
#include "platform/grindle/vstring/Argz.h"

#include <cerrno>
#include <cstring>

#include "platform/grindle/vstring/ZelMemory.h"

int zel_argz_create_sep(const char *text, int separator, char **argz, std::size_t *size) {
  *argz = nullptr;
  *size = 0;
  if (text == nullptr) return 0;
  const char sep = static_cast<char>(separator);
  // Worst case: the whole text, one NUL more.
  char *buffer = static_cast<char *>(zel_malloc(std::strlen(text) + 1));
  if (buffer == nullptr) return ENOMEM;
  std::size_t used = 0;
  // For "a,,b," the second comma finds a NUL just written and adds none, which leaves 4 bytes: a,
  // NUL, b, NUL.
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c != sep)
      buffer[used++] = *c;
    else if (used != 0 && buffer[used - 1] != '\0')
      buffer[used++] = '\0';
  }
  // Ends a last piece that no separator followed.
  if (used != 0 && buffer[used - 1] != '\0') buffer[used++] = '\0';
  if (used == 0) {
    zel_free(buffer);
    return 0;
  }
  *argz = buffer;
  *size = used;
  return 0;
}

std::size_t zel_argz_count(const char *argz, std::size_t size) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (argz[i] == '\0') ++count;
  return count;
}

void zel_argz_extract(const char *argz, std::size_t size, char **argv) {
  std::size_t slot = 0;
  for (std::size_t start = 0; start < size; start += std::strlen(argz + start) + 1)
    argv[slot++] = const_cast<char *>(argz + start);
  argv[slot] = nullptr;
}
