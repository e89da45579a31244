// Fuzz target of the data-vector reader: every input is read by the reader (which converts
// it in place) and, when accepted, answered; the original bytes are also taken apart by the
// read-only format layer that the stream functions use.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <vector>

#include "engine/foundation/ZelPart.h"
#include "engine/language/DictionaryLayout.h"
#include "engine/language/Fault.h"
#include "engine/language/InpMsg.h"
#include "engine/language/SubVectorRun.h"
#include "engine/language/TableCursor.h"
#include "engine/language/VectorFrame.h"
#include "engine/language/testing/ReaderDoubles.h"

using namespace ZelDataVector;
using namespace ZelDataVector::testing;

namespace {

class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Walks every cell of every table without changing the vector.
Word walkReadOnly(const unsigned char *data, std::size_t size) {
  Word sum = 0;
  try {
    VectorFrame frame = readVectorFrame(data, size);
    auto run = readSubVectorRun(data, frame.subVectorsBegin(), frame.subVectorsEnd(), frame.fTranslateWords);
    Word entries = 0;
    if (const SubVectorRef *dictionary = findSubVector(run, svDictionary))
      entries = readDictionaryLayout(data + dictionary->offset, dictionary->uLength, frame.fTranslateWords).uCount;
    for (const SubVectorRef &sub : run) {
      if (sub.uType != svTable && sub.uType != svEventTable) continue;
      TableLayout layout = readTableLayout(data + sub.offset, sub.uLength, sub.uType, frame.fTranslateWords, entries);
      if (layout.descriptor.uFixedCount == 0 && layout.descriptor.uBlockCount == 0) continue;
      for (TableCursor cursor(data + sub.offset, layout, frame.fTranslateWords); cursor.isValidRow();
           cursor.setToNextRow()) {
        for (Word c = 0; c < layout.descriptor.uFixedCount; ++c) sum ^= cursor.getFixed(c);
        for (Word b = 0; b < cursor.getBlockCount(); ++b)
          for (Word c = 0; c < layout.descriptor.uBlockCount; ++c) sum ^= cursor.getBlock(b, c);
      }
    }
  } catch (const Fault &) {
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static ZelPart::Structure structurePart;
  static TestInstructionSet instructions;
  static TestFactory localFactory, globalFactory;
  static Discard discard;
  static std::ostream listing(&discard);
  InpMsg::setInstructionSet(&instructions);
  InpMsg::setLocalProcedureFactory(&localFactory);


  // The check word stands in the fuzzer's way: it is made to fit unless its second byte
  // is 0xFF, so that most inputs reach the checks behind it.
  std::vector<unsigned char> buffer(data, data + size);
  if (size >= cv_checkWordOffset + 4 && buffer[cv_checkWordOffset + 1] != 0xFF) {
    storeWord(buffer.data() + cv_checkWordOffset, 0);
    Word total = loadWord(buffer.data() + cv_prefixTotalLengthOffset, loadWord(buffer.data()) == cv_uEncodingSwapped);
    storeWord(buffer.data() + cv_checkWordOffset, checkWord(buffer.data(), std::min<std::size_t>(total, size)));
  }
  volatile Word sink = walkReadOnly(buffer.data(), buffer.size());
  (void)sink;
  RecordingContext context;
  {
    InpMsg reader(ZelGlobDictionary<ZelPart::Structure>::current, &globalFactory);
    reader.setListing(&listing);
    reader.preprocess(&context, buffer.data(), buffer.size(), "FUZZ");
    std::vector<unsigned char> reply = reader.getOutMsg()->externalizeVector(context.retCode, context.reason);
    if (checkWord(reply.data(), reply.size()) != 0) __builtin_trap();
    readVectorFrame(reply.data(), reply.size());
  }
  return 0;
}
