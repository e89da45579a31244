/*
 * Checks the lowest layer of the vector format: character and word translation, the check word,
 * and the frame read from the start of a buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/language/Translate.h"
#include "engine/language/VectorBuilder.h"
#include "engine/language/VectorFrame.h"

namespace ZelDataVector {
namespace {

TEST(TranslateTest, EbcdicTablesArePermutationsAndInverses) {
  // Coming back to the start for 256 different values means no two of them share a code, which
  // proves both the permutation and the inverse.
  for (unsigned a = 0; a < 256; ++a) EXPECT_EQ(cv_e2a[cv_a2e[a]], a);
  EXPECT_EQ(cv_a2e[static_cast<unsigned char>('A')], 0xC1);
  EXPECT_EQ(cv_a2e[static_cast<unsigned char>('0')], 0xF0);
  EXPECT_EQ(cv_a2e[static_cast<unsigned char>(' ')], 0x40);
  EXPECT_EQ(cv_a2e[static_cast<unsigned char>('[')], 0xAD);
  char text[] = "Zel-01";
  // The last argument names the encoding the text is in now, so this call turns ASCII into EBCDIC.
  // The length 6 leaves the closing NUL alone.
  translate(text, 6, ceASCII);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xE9);
  translate(text, 6, ceEBCDIC);
  EXPECT_STREQ(text, "Zel-01");
}

TEST(TranslateTest, WordsAreSwappedInPlaceWhateverTheirAlignment) {
  unsigned char bytes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // The count is in words, not bytes: two words are swapped and byte 0 must stay as it was.
  translate(bytes + 1, 2);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 9), (std::vector<unsigned char>{0, 4, 3, 2, 1, 8, 7, 6, 5}));
}

TEST(CheckWordTest, CoversTheWholeWordsOnly) {
  std::vector<unsigned char> bytes = {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF};
  // The two words cancel out, 1 ^ 1 = 0, and the two trailing bytes are ignored. With a word 2 in
  // front, twelve bytes give 2 ^ 1 ^ 1 = 2.
  EXPECT_EQ(checkWord(bytes.data(), bytes.size()), 0u);
  bytes.insert(bytes.begin(), {2, 0, 0, 0});
  EXPECT_EQ(checkWord(bytes.data(), 12), 2u);
}

TEST(CheckWordTest, IsTheXorOfTheWholeWordsAtAnyLengthAndAlignment) {
  // Holds the largest case exactly: offset 4 plus size 1096.
  std::vector<unsigned char> bytes(1100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 5);
  for (std::size_t offset : {0, 1, 4}) {
    for (std::size_t size : {0, 3, 4, 7, 8, 12, 28, 31, 32, 36, 40, 63, 64, 68, 100, 1001, 1096}) {
      Word expected = 0;
      for (std::size_t word = 0; word + 4 <= size; word += 4) expected ^= loadWord(bytes.data() + offset + word);
      EXPECT_EQ(checkWord(bytes.data() + offset, size), expected) << offset << " " << size;
    }
  }
}

TEST(VectorFrameTest, OnlyTheTotalLengthOfALongerBufferIsRead) {
  VectorBuilder builder;
  std::vector<unsigned char> vector = builder.build(true, true);
  const std::size_t total = vector.size();
  vector.resize(total + 7, 0xEE);
  VectorFrame frame = readVectorFrame(vector.data(), vector.size());
  EXPECT_EQ(frame.uTotalLength, total);
  EXPECT_TRUE(frame.fTranslateWords);
  EXPECT_TRUE(frame.fTranslateChars);
  // 88 is the 16-byte frame plus a plain header of 72 bytes.
  EXPECT_EQ(frame.subVectorsBegin(), 88u);
}

TEST(VectorFrameTest, ATotalLengthOffTheWordBoundaryIsChecked) {
  VectorBuilder builder;
  std::vector<unsigned char> vector = builder.build();
  vector.push_back(0x77);
  vector.push_back(0x66);
  // The empty vector has 88 bytes, so two more give 90, not a multiple of 4. The stored length
  // must follow, and as that changes a covered word, the vector is sealed again.
  storeWord(vector.data() + 8, static_cast<Word>(vector.size()));
  VectorBuilder::seal(vector);
  EXPECT_EQ(readVectorFrame(vector.data(), vector.size()).uTotalLength, 90u);
}

}  // namespace
}  // namespace ZelDataVector
