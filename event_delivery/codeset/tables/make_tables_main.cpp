// Writes the code-set table files of the event-integration client from the C library's
// iconv conversions: ISO-8859-1 and ISO-8859-15 as single-byte tables, EBCDIC 1047 as an
// EBCDIC single-byte table, and the alias file that maps the code-set names the C library
// reports (normalised) to them.
//
//   event_delivery_make_tables <directory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/base/CodeSet.h"

namespace {

constexpr uint32_t MAPPING = 1760;
constexpr uint16_t SUBST_UCS = 0x001A;

struct TableSpec {
  const char *iconvName;
  const char *fileName;
  bool ebcdic;
};

// Values are stored in the byte order of the machine, as read16 and read32 of the loader expect,
// so a table suits machines of the same byte order as the one that made it.
void put16(std::vector<unsigned char> &t, size_t at, uint16_t v) { memcpy(t.data() + at, &v, 2); }
void put32(std::vector<unsigned char> &t, size_t at, uint32_t v) { memcpy(t.data() + at, &v, 4); }

// The UCS-2 code of each byte of the code set; 0xFFFF where iconv has none.
std::vector<uint16_t> byteCodes(const char *codeset) {
  cu_iconv_t *converter = nullptr;
  if (cu_iconv_open_1(codeset, CU_ICONV_TO_UTF8, &converter) != CU_ICONV_OK) {
    fprintf(stderr, "no conversion for %s\n", codeset);
    exit(1);
  }
  std::vector<uint16_t> codes(256, 0xFFFF);
  // Byte 0 is fixed by hand and the loop starts at 1, so the converter is never asked about it.
  codes[0] = 0;
  for (unsigned b = 1; b < 256; ++b) {
    char in = static_cast<char>(b);
    size_t inLength = 1, outLength = 0;
    char *out = nullptr;
    if (cu_iconv_str_1(converter, 0, &in, &inLength, &out, &outLength) != CU_ICONV_OK) continue;
    auto *u = reinterpret_cast<unsigned char *>(out);
    // Decodes the UTF-8 result by its length. Byte 0xA4 of ISO-8859-15 comes back as E2 82 AC,
    // which gives 0x20AC; any other length leaves 0xFFFF.
    if (outLength == 1) codes[b] = u[0];
    else if (outLength == 2) codes[b] = static_cast<uint16_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
    else if (outLength == 3) codes[b] = static_cast<uint16_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
    free(out);
  }
  cu_iconv_close_1(converter);
  return codes;
}

std::vector<unsigned char> makeTable(const TableSpec &spec) {
  std::vector<uint16_t> codes = byteCodes(spec.iconvName);
  const size_t entry = spec.ebcdic ? 2 : 1;
  // Rows are numbered in units of 4 bytes: a row takes 64 units with one-byte entries and 128 with
  // two-byte entries.
  const size_t rowUnits = 256 * entry / 4;
  const unsigned char substByte = spec.ebcdic ? 0x3F : 0x1A;
  std::map<unsigned, std::vector<unsigned>> rows;  // high byte -> (low byte -> byte)
  // Naming a key is enough to create it, so the map ends up with one key per high byte in use, and
  // their number sizes the table. ISO-8859-1 has only high byte 0 and needs 1760 + 256 * 2 = 2272
  // bytes.
  for (unsigned b = 0; b < 256; ++b)
    if (codes[b] != 0xFFFF) rows[codes[b] >> 8];
  std::vector<unsigned char> t(MAPPING + 256 * entry * (rows.size() + 1), 0);
  memcpy(t.data() + 8, "ucv", 3);
  put32(t, 0, MAPPING);
  put16(t, 48, 1);
  // codeSetOf tests this mark before the type at 48, so it alone makes the table an EBCDIC one.
  put16(t, 50, spec.ebcdic ? 0x1100 : 0);
  put16(t, 58, SUBST_UCS);
  t[60] = substByte;
  // Row 0: nothing maps; then one row per high byte that has characters.
  auto setRow = [&](size_t row, unsigned low, unsigned value) {
    size_t at = MAPPING + 4 * row + entry * low;
    if (spec.ebcdic) put16(t, at, static_cast<uint16_t>(value));
    else t[at] = static_cast<unsigned char>(value);
  };
  // Two-byte entries can hold 0xFFFF for "no character"; a one-byte entry has no spare value, so
  // the substitute byte is stored instead. High bytes that get no row of their own keep the number
  // 0 and so land here.
  for (unsigned low = 0; low < 256; ++low) setRow(0, low, spec.ebcdic ? 0xFFFF : substByte);
  size_t next = 1;
  for (auto &[high, unused] : rows) {
    // Counting starts at 1 because row 0 is the shared empty row.
    size_t row = rowUnits * next++;
    put16(t, 224 + 2 * high, static_cast<uint16_t>(row));
    for (unsigned low = 0; low < 256; ++low) setRow(row, low, spec.ebcdic ? 0xFFFF : substByte);
    for (unsigned b = 0; b < 256; ++b)
      if (codes[b] != 0xFFFF && (codes[b] >> 8) == high) setRow(row, codes[b] & 0xFF, b);
  }
  // The opposite direction needs no rows: one code per byte in the fixed part, and length class 1
  // since each character is one byte.
  for (unsigned b = 0; b < 256; ++b) {
    put16(t, 736 + 2 * b, codes[b]);
    t[1248 + b] = 1;
  }
  return t;
}

}  // namespace

// Returns 2 for wrong usage and 1 when a file cannot be written; byteCodes itself ends the program
// with 1 when a conversion is not available.
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The file names are what ors_normalize_cs_name makes of the usual names, "ISO-8859-15" becoming
  // ISO885915, so these need no alias.
  const TableSpec specs[] = {{"ISO-8859-1", "ISO88591", false},
                             {"ISO-8859-15", "ISO885915", false},
                             {"IBM1047", "IBM1047", true}};
  for (const TableSpec &spec : specs) {
    std::vector<unsigned char> table = makeTable(spec);
    std::ofstream out(dir + "/" + spec.fileName, std::ios::binary);
    out.write(reinterpret_cast<const char *>(table.data()), static_cast<std::streamsize>(table.size()));
    if (!out) return 1;
  }
  // alias() looks for this file in ORSDIR/codeset and then in ORSDIR, and skips the line that
  // starts with '#'.
  std::ofstream aliases(dir + "/aliases");
  aliases << "# Code-set names as the C library reports them, normalised, and their tables.\n"
             "ANSIX341968 ISO88591\nASCII ISO88591\nUSASCII ISO88591\nLATIN1 ISO88591\n"
             "LATIN9 ISO885915\nCP1047 IBM1047\nEBCDIC1047 IBM1047\n";
  return aliases ? 0 : 1;
}
