// Code-set services over hand-made table files of every type, the built-in code sets, the
// name and alias rules, the table search and the generated tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "event_delivery/codeset/CodeSet.h"
#include "event_delivery/tests/EdHome.h"

namespace {

// Writes conversion tables in the layout the services read.
class TableBuilder {
 public:
  // The fixed part takes 1760 bytes. At 224 stand 256 two-byte row numbers, one per high byte of a
  // UCS-2 character; at 736 a two-byte entry per first local byte; at 1248 the length of the
  // character that byte starts. Rows are appended behind it.
  TableBuilder(int type, uint16_t substUcs, uint8_t substByte) : t_(1760, 0) {
    put32(0, 1760);
    memcpy(t_.data() + 8, "ucv", 3);
    // 8 is this builder's own number for single-byte EBCDIC: the file says type 1 and is told
    // apart by the 0x1100 at offset 50.
    put16(48, static_cast<uint16_t>(type == 8 ? 1 : type));
    put16(50, type == 8 ? 0x1100 : 0);
    put16(58, substUcs);
    t_[60] = substByte;
    // Width of a from-UCS entry: one byte for type 1, four for type 3, which stores a prefix
    // reference and two bytes, and two otherwise, also for type 8.
    entry_ = type == 1 ? 1 : type == 3 ? 4 : 2;
    // All high bytes share this row until fromRow() gives one its own. It is the first row, so its
    // number is 0.
    uint16_t none = newRow(256 * entry_, type == 1 ? substByte : 0xFF);
    for (int high = 0; high < 256; ++high) put16(224 + 2 * high, none);
    for (int b = 0; b < 256; ++b) {
      // 0xFFFF means no character. Letters such as 'a' keep this value in the tables below and
      // still convert, so they do not depend on the file.
      put16(736 + 2 * b, 0xFFFF);
      t_[1248 + b] = 1;
    }
  }
  // A new row of `bytes` bytes filled with `fill`; its row number.
  uint16_t newRow(size_t bytes, uint8_t fill = 0xFF) {
    size_t at = t_.size();
    t_.resize(at + bytes, fill);
    // Row numbers count units of 4 bytes from 1760, so row sizes must be multiples of 4. In a type
    // 1 table the first row takes 256 bytes and the next one gets number 64, which offset() turns
    // back into 2016.
    return static_cast<uint16_t>((at - 1760) / 4);
  }
  size_t offset(uint16_t row) const { return 1760 + 4 * static_cast<size_t>(row); }
  // The from-UCS row of a high byte, made on first use.
  size_t fromRow(unsigned ucs) {
    unsigned high = ucs >> 8;
    // 0 can stand for "not made yet" because number 0 is already taken by the shared row.
    if (!fromRows_[high]) {
      fromRows_[high] = newRow(256 * entry_, entry_ == 1 ? t_[60] : 0xFF);
      put16(224 + 2 * high, fromRows_[high]);
    }
    // The result is the position of the character's own entry, not the start of the row: for
    // U+20AC, entry 0xAC in the row of high byte 0x20.
    return offset(fromRows_[high]) + entry_ * (ucs & 0xFF);
  }
  // Positions are offsets and not pointers, since newRow() may move the whole buffer as it grows.
  void put8(size_t at, uint8_t v) { t_[at] = v; }
  void put16(size_t at, uint16_t v) { memcpy(t_.data() + at, &v, 2); }
  void put32(size_t at, uint32_t v) { memcpy(t_.data() + at, &v, 4); }
  std::string text() const { return std::string(t_.begin(), t_.end()); }

 private:
  std::vector<uint8_t> t_;
  size_t entry_;
  uint16_t fromRows_[256] = {};
};

std::string toUtf8(ors_cs *cs, const std::string &local) {
  // A single local byte can become a character of three UTF-8 bytes, so the room is three times
  // the input and a little more.
  std::vector<char> out(3 * local.size() + 8);
  long n = ors_to_utf8(cs, local.data(), static_cast<long>(local.size()), out.data(), static_cast<long>(out.size()));
  return std::string(out.data(), n);
}

std::string fromUtf8(ors_cs *cs, const std::string &utf8) {
  std::vector<char> out(4 * utf8.size() + 8);
  long n = ors_from_utf8(cs, utf8.data(), static_cast<long>(utf8.size()), out.data(), static_cast<long>(out.size()));
  return std::string(out.data(), n);
}

class CodeSets : public EdHome {
 protected:
  void SetUp() override {
    EdHome::SetUp();
    // ors_cs_new looks for tables below ORSDIR, so this makes it find the ones that table()
    // writes.
    setenv("ORSDIR", (root_ + "/ors").c_str(), 1);
    std::filesystem::create_directories(root_ + "/ors/codeset");
  }
  void table(const std::string &name, const std::string &content) { write("ors/codeset/" + name, content); }

  // Single-byte: 0xE9 is é, 0xA4 the euro sign, 0x80 has no character; 0x1A substitutes.
  void singleByte() {
    TableBuilder b(1, 0x001A, 0x1A);
    b.put16(736 + 2 * 0xE9, 0x00E9);
    b.put16(736 + 2 * 0xA4, 0x20AC);
    b.put16(736 + 2 * 0x1A, 0x001A);
    b.put8(b.fromRow(0x00E9), 0xE9);
    b.put8(b.fromRow(0x20AC), 0xA4);
    b.put8(b.fromRow(0x001A), 0x1A);
    table("SB", b.text());
  }
  // Double-byte: 0x81 0x40 is U+4E00, the single byte 0xA1 is U+FF61.
  void doubleByte() {
    TableBuilder b(2, 0x001A, 0x1A);
    // Here the entries at 736 are row numbers. Entry 0 leads to the row for single bytes, and
    // entry 0x81 to the row indexed by the second byte; the length 2 set for 0x81 tells the reader
    // to take that byte.
    uint16_t singles = b.newRow(512), lead = b.newRow(512);
    b.put16(736, singles);
    b.put16(736 + 2 * 0x81, lead);
    b.put8(1248 + 0x81, 2);
    b.put16(b.offset(singles) + 2 * 0xA1, 0xFF61);
    b.put16(b.offset(lead) + 2 * 0x40, 0x4E00);
    // An entry holds both local bytes, first byte high; a zero high byte, as in 0x00A1, means a
    // single byte.
    b.put16(b.fromRow(0x4E00), 0x8140);
    b.put16(b.fromRow(0xFF61), 0x00A1);
    table("DB", b.text());
  }
  // Multi-byte: 0x8E 0xA2 0xB0 and 0xB1 are U+4E01 and U+4E02; the single 0xA1 is U+3000.
  void multiByte(uint8_t longClass = 3) {
    // longClass is the length recorded for characters that start with 0x8E;
    // DamagedTablesAreRefused passes one that is too long.
    TableBuilder b(3, 0x001A, 0x1A);
    // second and third each hold a number of entries, the first byte value covered, then the
    // entries. For 0x8E 0xA2 0xB1, entry 0x8E leads to second, 0xA2 - 0xA2 = 0 leads to third, and
    // 0xB1 - 0xB0 = 1 picks 0x4E02.
    uint16_t second = b.newRow(8), third = b.newRow(8), prefix = b.newRow(16);
    b.put16(736 + 2 * 0xA1, 0x3000);
    b.put8(1248 + 0x8E, longClass);
    b.put16(736 + 2 * 0x8E, second);
    b.put16(b.offset(second), 1);
    b.put16(b.offset(second) + 2, 0xA2);
    b.put16(b.offset(second) + 4, third);
    b.put16(b.offset(third), 2);
    b.put16(b.offset(third) + 2, 0xB0);
    b.put16(b.offset(third) + 4, 0x4E01);
    b.put16(b.offset(third) + 6, 0x4E02);
    // The from-UCS entries store this number divided by 4, so a row not on a 16-byte boundary
    // could not be named. Here it is 260, stored as 65.
    ASSERT_EQ(prefix % 4, 0);
    b.put8(b.offset(prefix), 0x8E);
    b.put16(b.offset(prefix) + 14, 1);
    // Each entry is the prefix reference followed by the last two bytes: U+4E02 gives the prefix
    // 0x8E and 0xA2B1.
    for (unsigned ucs : {0x4E01u, 0x4E02u}) {
      b.put16(b.fromRow(ucs), static_cast<uint16_t>(prefix / 4));
      b.put16(b.fromRow(ucs) + 2, static_cast<uint16_t>(0xA2B0 + (ucs - 0x4E01)));
    }
    // Reference 0 means no prefix, so U+3000 is written as the single byte 0xA1.
    b.put16(b.fromRow(0x3000), 0);
    b.put16(b.fromRow(0x3000) + 2, 0xA1);
    table("MB", b.text());
  }
  // EBCDIC mixed: 0x45 0x41 in a double-byte section is U+4E00, the single 0x9F the euro.
  void ebcdicMixed() {
    // No length is set for 0x45: in this type the shift bytes 0x0E and 0x0F mark where double-byte
    // characters begin and end.
    TableBuilder b(4, 0x001A, 0x3F);
    uint16_t singles = b.newRow(512), lead = b.newRow(512);
    b.put16(736, singles);
    b.put16(736 + 2 * 0x45, lead);
    b.put16(b.offset(singles) + 2 * 0x9F, 0x20AC);
    b.put16(b.offset(lead) + 2 * 0x41, 0x4E00);
    b.put16(b.fromRow(0x4E00), 0x4541);
    b.put16(b.fromRow(0x20AC), 0x009F);
    table("EM", b.text());
  }
  // EBCDIC single-byte: 0x9F is the euro sign, 0x9E substitutes for U+00A4; é is mapped to the
  // substitution byte; the table's own value for 0xC1 ('A') is overridden by the built-in one.
  void ebcdicSingle() {
    TableBuilder b(8, 0x00A4, 0x9E);
    b.put16(736 + 2 * 0x9F, 0x20AC);
    b.put16(736 + 2 * 0xC1, 0x00C0);
    b.put16(b.fromRow(0x20AC), 0x9F);
    b.put16(b.fromRow(0x00A4), 0x9E);
    b.put16(b.fromRow(0x00E9), 0x9E);
    table("ES", b.text());
  }
};

// Each pair is converted in both directions, so it may hold only characters that map back to the
// same bytes. In the EM row, 0x0E opens the double-byte section for 0x45 0x41 and 0x0F closes it
// before 0x82, a plain 'b'.
TEST_F(CodeSets, EveryTypeConvertsBothWays) {
  singleByte();
  doubleByte();
  multiByte();
  ebcdicMixed();
  ebcdicSingle();
  struct Case {
    const char *table;
    std::string local;
    std::string utf8;
  } cases[] = {
      {"SB", "a\xe9\xa4", "a\xc3\xa9\xe2\x82\xac"},
      {"DB", "a\x81\x40\xa1", "a\xe4\xb8\x80\xef\xbd\xa1"},
      {"MB", "a\x8e\xa2\xb0\x8e\xa2\xb1\xa1", "a\xe4\xb8\x81\xe4\xb8\x82\xe3\x80\x80"},
      {"EM", "\x81\x0e\x45\x41\x0f\x82\x9f", "a\xe4\xb8\x80" "b\xe2\x82\xac"},
      {"ES", "\xc1\x9f\x40", "A\xe2\x82\xac "},
      {"UTF8", "a\xc3\xa9", "a\xc3\xa9"},
  };
  for (const Case &c : cases) {
    ors_cs *cs = ors_cs_new(c.table);
    ASSERT_NE(cs, nullptr) << c.table;
    EXPECT_EQ(toUtf8(cs, c.local), c.utf8) << c.table;
    EXPECT_EQ(fromUtf8(cs, c.utf8), c.local) << c.table;
    ors_cs_free(cs);
  }
  EXPECT_EQ(toUtf8(os_cs, "a\xe9"), "a\xe9");  // pass-through copies bytes
  ors_wchar_t ucs[4];
  // Pass-through widens each byte to a UCS-2 value unchanged.
  EXPECT_EQ(ors_to_ucs2(os_cs, "a\xe9", 2, ucs, 4), 2);
  EXPECT_EQ(ucs[1], 0x00E9);
}

// Unmapped characters become a question mark in the code set's own encoding, 0x3F or EBCDIC 0x6F,
// and not the table's substitution byte. That byte comes out only for the substitution character
// itself.
TEST_F(CodeSets, UnmappedCharactersBecomeSubstitutes) {
  singleByte();
  ebcdicSingle();
  ebcdicMixed();
  struct Case {
    const char *table;
    std::string utf8;
    std::string local;
  } cases[] = {
      {"SB", "\xe4\xb8\x80", "?"},         // no row for U+4E00
      {"SB", "\x1a", "\x1a"},              // the substitution character keeps its byte
      {"ES", "\xc3\xa9", "\x6f"},          // mapped to the substitution byte
      {"ES", "\xc2\xa4", "\x9e"},          // the substitution character itself
      {"EM", "\xe4\xb8\x81", "\x6f"},      // unmapped in a mixed code set
  };
  for (const Case &c : cases) {
    ors_cs *cs = ors_cs_new(c.table);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(fromUtf8(cs, c.utf8), c.local) << c.table << " " << c.utf8;
    ors_cs_free(cs);
  }
  ors_cs *sb = ors_cs_new("SB");
  EXPECT_EQ(toUtf8(sb, "\x80"), "?");
  EXPECT_EQ(toUtf8(utf8_cs, "\x80z"), "?z");  // a continuation byte as lead
  ors_cs_free(sb);
}

// With room 1 the "a" fills the output. With room 2 one byte is left but é needs two, and the
// result is the same as for a character cut off in the input, so a caller has to look at the
// remaining room to tell them apart.
TEST_F(CodeSets, StreamingResultsTellWhatStopped) {
  doubleByte();
  ors_cs *db = ors_cs_new("DB");
  ASSERT_NE(db, nullptr);
  struct Case {
    ors_cs *cs;
    std::string input;
    size_t room;
    int result;
    size_t consumed;
  } cases[] = {
      {utf8_cs, "a\xc3\xa9", 1, ORS_OUTPUT_FULL, 1},
      {utf8_cs, "a\xc3\xa9", 2, ORS_INPUT_INCOMPLETE, 1},  // é does not fit: not consumed
      {utf8_cs, "a\xc3", 8, ORS_INPUT_INCOMPLETE, 1},
      {db, "a\x81", 8, ORS_INPUT_INCOMPLETE, 1},
      {db, "a\x81\x40", 8, ORS_DONE, 3},
  };
  for (const Case &c : cases) {
    const char *in = c.input.data();
    size_t count = c.input.size(), room = c.room;
    char out[16];
    char *at = out;
    EXPECT_EQ(ors_to_utf8_r(c.cs, &in, &count, &at, &room), c.result) << c.input;
    // The call lowers count by what it used, and a character that was not converted stays in the
    // input for the next call.
    EXPECT_EQ(c.input.size() - count, c.consumed) << c.input;
  }
  ors_cs_free(db);
}

TEST_F(CodeSets, MixedCodeSetShiftsAreClosedOnReset) {
  ebcdicMixed();
  ors_cs *em = ors_cs_new("EM");
  ASSERT_NE(em, nullptr);
  const ors_wchar_t ucs[] = {0x4E00};
  const ors_wchar_t *in = ucs;
  size_t count = 1, room = 8;
  char out[8];
  char *at = out;
  EXPECT_EQ(ors_from_ucs2_r(em, &in, &count, &at, &room), ORS_DONE);
  EXPECT_EQ(std::string(out, at), "\x0e\x45\x41");
  // The double-byte section stays open between calls so that more input can follow. A call with
  // null input ends the stream and writes the closing 0x0F behind the earlier output.
  EXPECT_EQ(ors_from_ucs2_r(em, nullptr, nullptr, &at, &room), ORS_DONE);
  EXPECT_EQ(std::string(out, at), "\x0e\x45\x41\x0f");
  ors_cs_free(em);
}

// Length -1 means up to and including the terminator, hence 4 for "abc". With an explicit length
// only those characters count, though the allocated copy is still terminated.
TEST_F(CodeSets, WholeBufferConvertersCountTheTerminator) {
  char out[10];
  EXPECT_EQ(ors_to_utf8(utf8_cs, "abc", -1, out, 10), 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(ors_to_utf8(utf8_cs, "abc", -1, out, 0), 0);
  long count = 0;
  char *copy = ors_tou_alloc(utf8_cs, "xy", 2, &count);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(copy, "xy");
  ors_free(copy);
}

// Names are upper-cased and lose their hyphens before the alias lookup, so "iso8859-1" finds
// ISO88591. The alias of LATIN7 is a path rather than a plain name and is not followed, so the
// name itself stays.
TEST_F(CodeSets, NamesAreNormalisedAndAliased) {
  write("ors/codeset/aliases", "# aliases\n  943 SB\nLATIN7 ../SB\nISO88591 DB\n");
  struct Case {
    const char *codeset;
    const char *name;
  } cases[] = {{"VEK-943", "SB"}, {"iso8859-1", "DB"}, {"latin-7", "LATIN7"}, {"utf-8", "UTF8"}};
  for (const Case &c : cases) {
    setenv("ORS_CODESET", c.codeset, 1);
    char name[64];
    EXPECT_STREQ(ors_os_cs_name(name, sizeof name), c.name) << c.codeset;
  }
}

// A file that holds a name instead of a table leads to that file, with blanks around the name
// ignored. The limit is what ends a loop such as SELF.
TEST_F(CodeSets, RedirectionChainsEndAfterFiveFiles) {
  singleByte();
  write("ors/codeset/SELF", "SELF\n");
  write("ors/codeset/R1", "R2");
  write("ors/codeset/R2", " R3 ");
  write("ors/codeset/R3", "R4");
  write("ors/codeset/R4", "SB");
  write("ors/codeset/R0", "R1");
  EXPECT_EQ(ors_cs_new("SELF"), nullptr);
  ors_cs *four = ors_cs_new("R1");  // the fifth file is the table
  EXPECT_NE(four, nullptr);
  ors_cs_free(four);
  EXPECT_EQ(ors_cs_new("R0"), nullptr);  // the table would be the sixth
  EXPECT_EQ(ors_cs_new("ABSENT"), nullptr);
}

TEST_F(CodeSets, DamagedTablesAreRefused) {
  TableBuilder outside(1, 0x1A, 0x1A);
  // Row 0xFFF0 would start at 1760 + 4 * 65520 = 263840, while this file has 2016 bytes.
  outside.put16(224 + 2 * 0x20, 0xFFF0);  // a row far beyond the file
  table("OUT", outside.text());
  EXPECT_EQ(ors_cs_new("OUT"), nullptr);
  multiByte(9);  // characters longer than any code set has
  EXPECT_EQ(ors_cs_new("MB"), nullptr);
  // Shorter than the 1760 bytes of the fixed part.
  table("SHORT", std::string(1000, 0));
  EXPECT_EQ(ors_cs_new("SHORT"), nullptr);
}

TEST_F(CodeSets, FreeingTheDefaultRestoresPassThrough) {
  singleByte();
  ors_cs *cs = ors_cs_new("SB");
  ors_set_def_cs(cs);
  EXPECT_EQ(ors_get_def_cs(), cs);
  ors_cs_free(cs);
  // Freeing the code set in use as the default must not leave the default pointing at released
  // memory, so it goes back to os_cs.
  EXPECT_EQ(ors_get_def_cs(), os_cs);
  ors_cs_free(os_cs);  // the built-in code sets are never freed
  EXPECT_EQ(os_cs->type, ORS_PASS_THROUGH);
}

// Both 0x15 and 0x25 read as a newline, but a newline can be written back only one way, as 0x15.
// U+0085 gets the question mark 0x6F.
TEST_F(CodeSets, BuiltInEbcdicTablesHaveTheirExceptions) {
  EXPECT_EQ(def_eb_to_ucs[0x15], 0x000A);
  EXPECT_EQ(def_eb_to_ucs[0x25], 0x000A);
  EXPECT_EQ(def_ucs_to_eb[0x0A], 0x15);
  EXPECT_EQ(def_ucs_to_eb[0x85], 0x6F);
  // The totals pin the two tables: a mark added or dropped in either one changes its sum.
  int ebcdic = 0, ucs = 0;
  for (int i = 0; i < 256; ++i) {
    ebcdic += invar_eb_to_ucs[i];
    ucs += invar_ucs_to_eb[i];
  }
  EXPECT_EQ(ebcdic, 115);
  EXPECT_EQ(ucs, 114);
}

TEST(GeneratedTables, ServeTheCLibrarysNames) {
  // This test has no CodeSets fixture, so it points ORSDIR itself at the generated tables. The
  // code set name below is what the GNU C library reports for the plain C locale.
  setenv("ORSDIR", ED_TEST_ORSDIR, 1);
  setenv("ORS_CODESET", "ANSI_X3.4-1968", 1);
  char name[64];
  EXPECT_STREQ(ors_os_cs_name(name, sizeof name), "ISO88591");
  struct Case {
    const char *table;
    std::string local;
    std::string utf8;
  } cases[] = {{"ISO88591", "caf\xe9", "caf\xc3\xa9"},
               {"ISO885915", "\xa4", "\xe2\x82\xac"},
               {"IBM1047", "\xc8\x85\x93\x93\x96\x5a", "Hello!"}};
  for (const Case &c : cases) {
    ors_cs *cs = ors_cs_new(c.table);
    ASSERT_NE(cs, nullptr) << c.table;
    EXPECT_EQ(toUtf8(cs, c.local), c.utf8) << c.table;
    EXPECT_EQ(fromUtf8(cs, c.utf8), c.local) << c.table;
    ors_cs_free(cs);
  }
}

TEST(WideStrings, BehaveLikeTheCLibrary) {
  ors_wchar_t text[] = {'a', ',', 'b', 'c', ',', 0};
  const ors_wchar_t comma[] = {',', 0}, bc[] = {'b', 'c', 0};
  EXPECT_EQ(ors_wcslen(text), 5u);
  EXPECT_EQ(ors_wcschr(text, 'b'), text + 2);
  EXPECT_EQ(ors_wcsrchr(text, ','), text + 4);
  EXPECT_EQ(ors_wcswcs(text, bc), text + 2);
  EXPECT_EQ(ors_wcscspn(text, comma), 1u);
  ors_wchar_t *position = nullptr;
  // The tokenizer comes after the searches because it overwrites the commas in text with zeros.
  ors_wchar_t *first = ors_wcstok(text, comma, &position);
  ors_wchar_t *second = ors_wcstok(nullptr, comma, &position);
  EXPECT_EQ(first, text);
  // Comparing three characters takes in the terminator, which shows that the comma after "bc" was
  // replaced.
  EXPECT_EQ(ors_wcsncmp(second, bc, 3), 0);
  EXPECT_EQ(ors_wcstok(nullptr, comma, &position), nullptr);
}

}  // namespace
