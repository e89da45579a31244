#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/language/DataVectorFormat.h"
#include "engine/foundation/ZelImmStr.h"

namespace ZelDataVector {

// A resolved dictionary: for each entry of a vector's dictionary the address of its
// NUL-terminated text and, for a global procedure, the handle of the text interned in the
// structure dictionary. Strings of the vector keep their entry index and are resolved
// through this table, since an address does not fit the 32-bit string word. Entry 0 is the
// null string.
class Dictionary {
 public:
  struct Entry {
    const char *szText = nullptr;
    std::uint32_t uTextLength = 0;
    ZelImmStr::Handle *hText = nullptr;
  };

  // Resolves the dictionary sub-vector at `sub` (already in the reader's order and in
  // ASCII). With `ownCopy` the texts are copied, so that the dictionary outlives the vector.
  Dictionary(const unsigned char *sub, Word length, bool ownCopy);
  Dictionary(const Dictionary &) = delete;
  Dictionary &operator=(const Dictionary &) = delete;

  Word getCount() const { return static_cast<Word>(iv_entries.size()); }
  const Entry &getEntry(Word index) const { return iv_entries.at(index); }
  // The text of an entry; none for the null string.
  const char *getText(Word index) const { return iv_entries.at(index).szText; }
  ZelImmStr::Handle *getHandle(Word index) const { return iv_entries.at(index).hText; }

  // Interns every text in the dictionary, acquiring one use each.
  void internTexts(ZelImmStr::Dictionary &dictionary);
  // Gives back the use of every entry's handle.
  void releaseHandles();

 private:
  std::vector<Entry> iv_entries;
  std::unique_ptr<unsigned char[]> iv_ownedPool;
};

// A string operand or cell: one word, the index of an entry of its vector's dictionary.
struct String {
  Word uEntryIndex;

  bool isNull() const { return uEntryIndex == 0; }
  Word getEntryIndex() const { return uEntryIndex; }
  void setEntryIndex(Word index) { uEntryIndex = index; }
  const char *getText(const Dictionary &dictionary) const { return dictionary.getText(uEntryIndex); }
  // The interned text of a global procedure's string; none in a local procedure.
  ZelImmStr::Handle *getHandle(const Dictionary &dictionary) const { return dictionary.getHandle(uEntryIndex); }
};

// Gives back the uses that the texts of a global procedure's dictionary hold.
inline void cleanupGlobalDictionary(Dictionary &dictionary) { dictionary.releaseHandles(); }

}  // namespace ZelDataVector
