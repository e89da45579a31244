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

  bool contains(Word opcode, Word reason) const { return find(opcode, reason) != nullptr; }
  // One suppression more.
  void suppress(Word opcode, Word reason) {
    if (Entry *entry = find(opcode, reason)) {
      ++entry->count;
      return;
    }
    if ((iv_uCount + 1) * 2 > iv_slots.size()) grow();
    place({opcode, reason, 1, true});
    ++iv_uCount;
  }
  // One suppression less; the reason is enabled again with the last.
  void enable(Word opcode, Word reason) {
    Entry *entry = find(opcode, reason);
    if (entry != nullptr && --entry->count == 0) erase(static_cast<std::size_t>(entry - iv_slots.data()));
  }
  // Every reason of the opcode is enabled.
  void enableAll(Word opcode);
  void clear();

 private:
  struct Entry {
    Word opcode = 0;
    Word reason = 0;
    Word count = 0;
    bool used = false;
  };

  std::size_t mask() const { return iv_slots.size() - 1; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask(); }
  // Fibonacci hashing of the pair; the high bits give the home slot.
  std::size_t home(Word opcode, Word reason) const {
    const std::uint64_t key = static_cast<std::uint64_t>(opcode) << 32 | reason;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> iv_uShift);
  }
  const Entry *find(Word opcode, Word reason) const {
    if (iv_uCount == 0) return nullptr;
    for (std::size_t slot = home(opcode, reason);; slot = next(slot)) {
      const Entry &at = iv_slots[slot];
      if (!at.used) return nullptr;
      if (at.opcode == opcode && at.reason == reason) return &at;
    }
  }
  Entry *find(Word opcode, Word reason) {
    return const_cast<Entry *>(static_cast<const SuppressedWarnings *>(this)->find(opcode, reason));
  }
  void place(const Entry &entry);
  void erase(std::size_t hole);
  void grow();

  std::vector<Entry> iv_slots;
  std::size_t iv_uCount = 0;
  unsigned iv_uShift = 64;
};

}  // namespace ZelPCode
