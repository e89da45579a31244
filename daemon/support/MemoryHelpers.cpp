/*
 * Allocates and frees blocks while counting them atomically, and turns memory into hexadecimal
 * text for the trace.
 */
#include "daemon/support/MemoryHelpers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "daemon/support/OmbrelTrace.h"

std::atomic<int> memchunks{0};

// A size of 0 or less still asks for one byte, so a null result means that memory ran out.
void *nim_comm_malloc(void **block, int size, const char * /*tag*/) {
  *block = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (*block) ++memchunks;
  return *block;
}

void nim_comm_free(char *block) {
  if (block) std::free(block);
  --memchunks;
}

namespace {

constexpr int BYTES_PER_LINE = 16;
constexpr size_t TEXT_LIMIT = 511;

}  // namespace

std::string dumpMemText(const char *address, int length) {
  std::string text;
  const auto *bytes = reinterpret_cast<const unsigned char *>(address);
  // The limit is tested before each line, so the last one may pass it. With an 8-digit address a
  // line has 65 characters: seven make 455, the eighth 520, and the cut below leaves 511.
  for (int line = 0; line < length && text.size() < TEXT_LIMIT; line += BYTES_PER_LINE) {
    char field[24];
    std::snprintf(field, sizeof field, "%08lX ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes + line)));
    text += field;
    for (int i = 0; i < BYTES_PER_LINE; ++i) {
      if (i % 4 == 0) text += ' ';
      if (line + i < length) {
        std::snprintf(field, sizeof field, "%02X", bytes[line + i]);
        text += field;
      } else {
        // Blanks replace missing bytes so that the text column of a short last line stays aligned.
        text += "  ";
      }
    }
    text += " |";
    for (int i = 0; i < BYTES_PER_LINE && line + i < length; ++i) {
      unsigned char c = bytes[line + i];
      text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    }
    text += "|\n";
  }
  if (text.size() > TEXT_LIMIT) text.resize(TEXT_LIMIT);
  return text;
}

void dump_mem(const char *address, int length) {
  std::string text = dumpMemText(address, length);
  traceInfo(1, "dump_mem():%s", text.c_str());
}
