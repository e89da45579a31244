// Fuzz target: the table loader and the converters over arbitrary table files and inputs.
// The first two bytes give the table's length; the table follows, then the text to convert.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "event_delivery/codeset/CodeSet.h"
#include "event_delivery/fuzz/FuzzHome.h"

namespace {

void convertAll(ors_cs *cs, const char *text, size_t size) {
  std::vector<char> out(3 * size + 8);
  long n = ors_to_utf8(cs, text, static_cast<long>(size), out.data(), static_cast<long>(out.size()));
  std::vector<char> back(2 * static_cast<size_t>(n) + 8);
  ors_from_utf8(cs, out.data(), n, back.data(), static_cast<long>(back.size()));
  ors_from_utf8(cs, text, static_cast<long>(size), back.data(), static_cast<long>(back.size()));
  std::vector<ors_wchar_t> ucs(size + 1);
  long units = ors_to_ucs2(cs, text, static_cast<long>(size), ucs.data(), static_cast<long>(ucs.size()));
  ors_from_ucs2(cs, ucs.data(), units, back.data(), static_cast<long>(back.size()));
  // Streaming with a small output, as a caller that converts piece by piece.
  const char *in = text;
  size_t left = size;
  for (int round = 0; left && round < 4096; ++round) {
    char piece[5];
    char *at = piece;
    size_t room = sizeof piece;
    if (ors_to_utf8_r(cs, &in, &left, &at, &room) == ORS_INPUT_INCOMPLETE && room == sizeof piece) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzzHome();
  if (size < 2) return 0;
  size_t tableSize = (static_cast<size_t>(data[0]) << 8 | data[1]) * 4;
  if (tableSize > size - 2) tableSize = size - 2;
  const char *bytes = reinterpret_cast<const char *>(data) + 2;
  writeFuzzFile("/FUZZ", bytes, tableSize);
  ors_cs *cs = ors_cs_new("FUZZ");
  const char *text = bytes + tableSize;
  size_t textSize = size - 2 - tableSize;
  if (cs) {
    convertAll(cs, text, textSize);
    ors_cs_free(cs);
  }
  convertAll(utf8_cs, text, textSize);
  return 0;
}
