/*
 * Gives each distinct text of a vector an index and writes the texts out as its string pool. A
 * lookup hashes the text and probes the slots, which hold indices of entries, which in turn hold
 * offsets into the pool; a new text is added to all three. Since these are indices and offsets,
 * not pointers, entries and pool may be reallocated as they grow.
 */
#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/language/OutMsg.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

// The first dictionary gets serial 1, so a default EntryCache, with serial 0, matches none.
// Atomic, so that dictionaries made on different threads get different serials.
std::atomic<std::uint64_t> g_uLastDictionarySerial{0};

// A quick hash for the short texts of a vector: eight bytes at a time, each mixed in by a
// multiplication, the high bits folded into the low ones that pick the slot. The last
// bytes are read in at most two loads (overlapping what came before), not one by one; the
// length, mixed in first, tells the overlaps apart.
std::size_t hashOf(std::string_view text) {
  constexpr std::uint64_t multiplier = 0xff51afd7ed558ccdULL;
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ text.size();
  const char *at = text.data();
  const std::size_t size = text.size();
  std::size_t left = size;
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * multiplier;
    hash ^= hash >> 32;
  }
  std::uint64_t tail = 0;
  // Of 13 bytes the loop takes 0 to 7 and this load 5 to 12. The next branch reads 6 bytes as 0 to
  // 3 and 2 to 5; the last reads 2 bytes as 0, 1 and 1.
  if (left != 0 && size >= 8) {
    std::memcpy(&tail, text.data() + size - 8, 8);
  } else if (left >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + left - 4, 4);
    tail = first | std::uint64_t{last} << 32;
  } else if (left != 0) {
    auto byte = [at](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
    tail = byte(0) | byte(left / 2) << 8 | byte(left - 1) << 16;
  }
  hash = (hash ^ tail) * multiplier;
  return hash ^ (hash >> 32);
}

}  // namespace

// The pool's leading NUL puts the first text at offset 1 and leaves offset 0 to entry 0.
OutMsg::Dictionary::Dictionary() : iv_slots(32, 0), iv_pool(1, '\0'), iv_uSerial(++g_uLastDictionarySerial) {}

void OutMsg::Dictionary::reserve(std::size_t entries, std::size_t textBytes) {
  iv_entries.reserve(entries);
  iv_pool.reserve(textBytes);
  std::size_t slots = iv_slots.size();
  while (slots < 2 * entries) slots *= 2;
  if (slots != iv_slots.size()) resizeSlots(slots);
}

// The probe ends because getEntryIndex keeps at least half of the slots free.
Word &OutMsg::Dictionary::slotOf(std::string_view text, std::size_t hash) {
  const std::size_t mask = iv_slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    Word &index = iv_slots[slot];
    if (index == 0) return index;
    const Entry &entry = iv_entries[index - 1];
    if (entry.uHash == hash && entry.uLength == text.size() &&
        std::memcmp(iv_pool.data() + entry.uOffset, text.data(), text.size()) == 0)
      return index;
  }
}

// The entries are distinct already, so their stored hashes suffice and no text is compared.
void OutMsg::Dictionary::resizeSlots(std::size_t count) {
  std::vector<Word> slots(count, 0);
  const std::size_t mask = count - 1;
  for (Word index = 1; index <= iv_entries.size(); ++index) {
    std::size_t slot = iv_entries[index - 1].uHash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = index;
  }
  iv_slots.swap(slots);
}

Word OutMsg::Dictionary::getEntryIndex(std::string_view text) {
  const std::size_t hash = hashOf(text);
  Word &slot = slotOf(text, hash);
  if (slot != 0) return slot;
  iv_entries.push_back({static_cast<Word>(iv_pool.size()), static_cast<Word>(text.size()), hash});
  iv_pool.append(text).push_back('\0');
  // Filled before the resize, which replaces the array `slot` refers to. The 17th entry (34 over
  // 32) brings 64 slots.
  slot = static_cast<Word>(iv_entries.size());
  if (2 * iv_entries.size() > iv_slots.size()) resizeSlots(2 * iv_slots.size());
  return static_cast<Word>(iv_entries.size());
}

Word OutMsg::Dictionary::getEntryIndexAndHint(const ZelImmStr::Handle *handle, std::string_view text) {
  const Word index = getEntryIndex(text);
  hintOf(handle) = {handle, index};
  return index;
}

unsigned char *OutMsg::Dictionary::externalize(unsigned char *at, bool translateWords, bool translateChars) const {
  const std::size_t length = getExternalizedSize();
  // Clears the padding, up to 3 bytes, before the pool is written over the rest: texts AB and C
  // make a 6-byte pool, and 20 + 16 + 6 = 42 is rounded up to 44.
  std::memset(at + length - 4, 0, 4);
  const Word count = getNumberOfEntries() + 1;
  storeWord(at, static_cast<Word>(length));
  storeWord(at + 4, svDictionary);
  storeWord(at + 8, count);
  std::memset(at + 12, 0, 8);
  unsigned char *entry = at + cv_dictionaryEntriesOffset + 8;
  for (const Entry &text : iv_entries) {
    storeWord(entry, text.uOffset);
    storeWord(entry + 4, text.uLength);
    entry += 8;
  }
  unsigned char *pool = entry;
  std::memcpy(pool, iv_pool.data(), iv_pool.size());
  if (translateWords) translate(at, (pool - at) / sizeof(Word));
  if (translateChars) translate(reinterpret_cast<char *>(pool), iv_pool.size(), ceASCII);
  return at + length;
}

}  // namespace ZelDataVector
