#include "engine/language/SuppressedWarnings.h"

namespace ZelPCode {

void SuppressedWarnings::enableAll(Word opcode) {
  // An erasure moves later entries of the run into the hole, which is looked at again; an
  // entry moved from the wrapped front of the run is of another opcode, or gone already.
  for (std::size_t slot = 0; slot < iv_slots.size() && iv_uCount != 0; ++slot)
    while (iv_slots[slot].used && opcodeOf(iv_slots[slot].key) == opcode) erase(slot);
}

void SuppressedWarnings::clear() {
  if (iv_uCount == 0) return;
  for (Entry &entry : iv_slots) entry = {};
  iv_uCount = 0;
}

void SuppressedWarnings::insert(std::uint64_t key) {
  if ((iv_uCount + 1) * 2 > iv_slots.size()) grow();
  place({key, 1, true});
  ++iv_uCount;
}

void SuppressedWarnings::place(const Entry &entry) {
  std::size_t slot = home(entry.key);
  while (iv_slots[slot].used) slot = next(slot);
  iv_slots[slot] = entry;
}

void SuppressedWarnings::erase(std::size_t hole) {
  // Later entries of the run move up into the hole unless that would put them before their
  // home slot, so that no lookup meets a free slot before its entry.
  for (std::size_t slot = next(hole); iv_slots[slot].used; slot = next(slot)) {
    const std::size_t wanted = home(iv_slots[slot].key);
    if (((slot - wanted) & iv_uMask) >= ((slot - hole) & iv_uMask)) {
      iv_slots[hole] = iv_slots[slot];
      hole = slot;
    }
  }
  iv_slots[hole] = {};
  --iv_uCount;
}

void SuppressedWarnings::grow() {
  std::vector<Entry> old(iv_slots.empty() ? 32 : iv_slots.size() * 2);
  old.swap(iv_slots);
  iv_uMask = iv_slots.size() - 1;
  iv_uShift = 64;
  for (std::size_t size = iv_slots.size(); size > 1; size >>= 1) --iv_uShift;
  for (const Entry &entry : old)
    if (entry.used) place(entry);
}

}  // namespace ZelPCode
