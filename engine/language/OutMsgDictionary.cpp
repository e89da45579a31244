#include <cstring>

#include "engine/language/OutMsg.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

Word OutMsg::Dictionary::getEntryIndex(std::string_view text) {
  if (auto found = iv_indexOfText.find(text); found != iv_indexOfText.end()) return found->second;
  auto added = iv_indexOfText.emplace(std::string(text), 0).first;
  iv_texts.push_back(&added->first);
  added->second = static_cast<Word>(iv_texts.size());
  iv_uExternalizedSize += text.size() + 9;  // entry words and the NUL
  return added->second;
}

unsigned char *OutMsg::Dictionary::externalize(unsigned char *at, bool translateWords, bool translateChars) const {
  const std::size_t length = getExternalizedSize();
  std::memset(at + length - 4, 0, 4);
  const Word count = getNumberOfEntries() + 1;
  storeWord(at, static_cast<Word>(length));
  storeWord(at + 4, svDictionary);
  storeWord(at + 8, count);
  std::memset(at + 12, 0, 8);
  unsigned char *pool = at + cv_dictionaryEntriesOffset + std::size_t{count} * 8;
  Word offset = 1;
  pool[0] = 0;
  for (Word i = 1; i < count; ++i) {
    const std::string &text = *iv_texts[i - 1];
    storeWord(at + cv_dictionaryEntriesOffset + std::size_t{i} * 8, offset);
    storeWord(at + cv_dictionaryEntriesOffset + std::size_t{i} * 8 + 4, static_cast<Word>(text.size()));
    std::memcpy(pool + offset, text.c_str(), text.size() + 1);
    offset += static_cast<Word>(text.size() + 1);
  }
  if (translateWords) translate(at, (pool - at) / sizeof(Word));
  if (translateChars) translate(reinterpret_cast<char *>(pool), offset, ceASCII);
  return at + length;
}

}  // namespace ZelDataVector
