/*
 * Treats an interned string as a set of whole words. The editing methods work on a text copy and
 * intern the result once at the end, with null for an empty list.
 */
#include "engine/groups/ZelResourceGroup.h"
#include "engine/model/ZelStructure.h"

namespace {

// Word positions count from 1, so 0 means not found.
bool holdsWord(const IString &list, const IString &word) { return list.indexOfPhrase(word, 0) != 0; }

void store(ZelImmStr &list, const IString &text) {
  list.setText(text.length() != 0 ? text.c_str() : nullptr, ZelStructure::current->dictionary());
}

}  // namespace

int ZelResourceGroup::hasWords(const IString &list, const IString &words) {
  if (list.length() == 0) return 0;
  for (unsigned n = 1; n <= words.numWords(); ++n) {
    const IString word = words.word(n);
    if (word.length() != 0 && holdsWord(list, word)) return 1;
  }
  return 0;
}

unsigned ZelResourceGroup::addWords(ZelImmStr &list, const IString &words) {
  IString text = list.isNull() ? IString() : list.getText();
  unsigned added = 0;
  for (unsigned n = 1; n <= words.numWords(); ++n) {
    const IString word = words.word(n);
    // Checked against the growing text, so repeats are added once: "A B" with "B C C" becomes "A B
    // C" and returns 1.
    if (word.length() == 0 || holdsWord(text, word)) continue;
    if (text.length() != 0) text += " ";
    text += word;
    ++added;
  }
  store(list, text);
  return added;
}

unsigned ZelResourceGroup::removeWords(ZelImmStr &list, const IString &words) {
  if (list.isNull()) return 0;
  IString text = list.getText();
  unsigned removed = 0;
  // Each given word removes one occurrence: "A B C" without "B X" keeps A and C and returns 1.
  for (unsigned n = 1; n <= words.numWords() && text.length() != 0; ++n) {
    const IString word = words.word(n);
    if (word.length() == 0) continue;
    if (const unsigned at = text.indexOfPhrase(word, 0); at != 0) {
      text.removeWords(at, 1);
      ++removed;
    }
  }
  store(list, text);
  return removed;
}
