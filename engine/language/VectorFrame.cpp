/*
 * Checks the start of a data vector and returns its lengths, encodings and language without
 * writing to the bytes. The first word settles the byte order for the word reads after it, and the
 * second settles the character set for the text comparisons. The first failed check throws a
 * Fault, so a frame that is returned has passed them all.
 */
#include "engine/language/VectorFrame.h"

#include <cstring>

#include "engine/language/Fault.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

// Compares characters of the vector, translated from EBCDIC when asked, with ASCII text.
bool charsEqual(const unsigned char *at, const char *ascii, std::size_t count, bool fromEBCDIC) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = fromEBCDIC ? cv_e2a[at[i]] : at[i];
    if (c != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

}  // namespace

VectorFrame readVectorFrame(const unsigned char *data, std::size_t size) {
  if (size < cv_prefixSize) throw Fault("INVALID WORKITEM DATA LENGTH");
  VectorFrame frame;
  // Read without swapping, because this word itself tells whether the others need it.
  Word encoding = loadWord(data);
  if (encoding == cv_uEncodingSwapped)
    frame.fTranslateWords = true;
  else if (encoding != cv_uEncodingNative)
    throw Fault("INVALID ENCODING SCHEME ID");
  const bool swapped = frame.fTranslateWords;
  Word chars = loadWord(data + 4, swapped);
  if (chars == ceEBCDIC)
    frame.fTranslateChars = true;
  else if (chars != ceASCII)
    throw Fault("INVALID CHAR ENCODING ID");
  frame.uTotalLength = loadWord(data + cv_prefixTotalLengthOffset, swapped);
  // The buffer may be longer than the vector; bytes past the total length are left out of the
  // check below.
  if (size < frame.uTotalLength || size < cv_minimumVectorSize) throw Fault("INVALID DATA VECTOR LENGTH");
  // An intact vector, its stored check word included, comes out as 0.
  if (checkWord(data, frame.uTotalLength) != 0) throw Fault("CRC MISMATCH");

  const unsigned char *header = data + cv_prefixSize;
  frame.uHeaderLength = loadWord(header + offsetof(Header, uLength), swapped);
  frame.uSignatureLength = loadWord(header + offsetof(Header, uSignatureLength), swapped);
  // With a header of 72 bytes and a signature of 8, the total must reach 80 bytes past the prefix;
  // exactly that leaves an empty run of sub-vectors.
  if (frame.uTotalLength < frame.subVectorsBegin()) throw Fault("INVALID HEADER LENGTH");
  if (frame.uHeaderLength < cv_minimumHeaderLength) throw Fault("INVALID DATA VECTOR HEADER");
  if (!charsEqual(header + offsetof(Header, chEyeCatcher), cv_eyeCatcher, 8, frame.fTranslateChars))
    throw Fault("INVALID EYECATCHER");
  const unsigned char *language = header + offsetof(Header, chResponseLanguage);
  if (charsEqual(language, cv_languageNone, 4, frame.fTranslateChars))
    frame.language = langNONE;
  else if (charsEqual(language, cv_languageENUS, 4, frame.fTranslateChars))
    frame.language = langENUS;
  else
    throw Fault("UNKNOWN LANGUAGE");
  return frame;
}

}  // namespace ZelDataVector
