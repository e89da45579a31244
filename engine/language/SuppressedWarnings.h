#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/language/DataVectorFormat.h"

namespace ZelPCode {

// The warnings a context was asked to suppress: per instruction opcode the external reason
// codes, each with the number of suppressions not yet enabled again. A policy's procedures
// may each suppress the same warnings as they start, so that is a lookup and a count in one
// hash table (open addressing, linear probing, at most half full), which allocates nothing
// once it holds them all.
class SuppressedWarnings {
 public:
  using Word = ZelDataVector::Word;

  bool contains(Word opcode, Word reason) const { return find(keyOf(opcode, reason)) != nullptr; }
  // One suppression more.
  void suppress(Word opcode, Word reason) {
    const std::uint64_t key = keyOf(opcode, reason);
    if (Entry *entry = find(key))
      ++entry->count;
    else
      insert(key);
  }
  // One suppression less; the reason is enabled again with the last.
  void enable(Word opcode, Word reason) {
    Entry *entry = find(keyOf(opcode, reason));
    if (entry != nullptr && --entry->count == 0) erase(static_cast<std::size_t>(entry - iv_slots.data()));
  }
  // Every reason of the opcode is enabled.
  void enableAll(Word opcode);
  void clear();

 private:
  // The pair is one key, the opcode in the high half, so that a probe compares once.
  struct Entry {
    std::uint64_t key = 0;
    Word count = 0;
    bool used = false;
  };

  static std::uint64_t keyOf(Word opcode, Word reason) { return static_cast<std::uint64_t>(opcode) << 32 | reason; }
  static Word opcodeOf(std::uint64_t key) { return static_cast<Word>(key >> 32); }
  std::size_t next(std::size_t slot) const { return (slot + 1) & iv_uMask; }
  // Fibonacci hashing of the key; the high bits give the home slot.
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> iv_uShift);
  }
  const Entry *find(std::uint64_t key) const {
    if (iv_uCount == 0) return nullptr;
    for (std::size_t slot = home(key);; slot = next(slot)) {
      const Entry &at = iv_slots[slot];
      if (!at.used) return nullptr;
      if (at.key == key) return &at;
    }
  }
  Entry *find(std::uint64_t key) {
    return const_cast<Entry *>(static_cast<const SuppressedWarnings *>(this)->find(key));
  }
  // A new key, with one suppression.
  void insert(std::uint64_t key);
  void place(const Entry &entry);
  void erase(std::size_t hole);
  void grow();

  std::vector<Entry> iv_slots;
  std::size_t iv_uCount = 0;
  std::size_t iv_uMask = 0;
  unsigned iv_uShift = 64;
};

}  // namespace ZelPCode
