#pragma once
// A set of object addresses for membership tests that run about as often as changes: open
// addressing with linear probing in a table at most half full, so that a test or a change
// reads one or two neighbouring slots, and removal that closes its gap at once (no
// tombstones, so a set that is filled and emptied over and over stays clean). It keeps no
// order.
#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class ZelAddressSet {
 public:
  bool contains(const T *elem) const {
    if (iv_uCount == 0) return false;
    for (std::size_t slot = home(elem);; slot = next(slot)) {
      const T *at = iv_slots[slot];
      if (at == elem) return true;
      if (at == nullptr) return false;
    }
  }
  std::size_t size() const { return iv_uCount; }

  // Adds an address not yet in the set.
  void add(const T *elem) {
    if ((iv_uCount + 1) * 2 > iv_slots.size()) resize(iv_slots.empty() ? cv_uFirstSize : iv_slots.size() * 2);
    place(elem);
    ++iv_uCount;
  }

  // Removes an address that is in the set. Later entries of its run move up into the gap
  // unless that would put them before their home slot, so that no test meets an empty slot
  // before its address.
  void remove(const T *elem) {
    std::size_t hole = home(elem);
    while (iv_slots[hole] != elem) hole = next(hole);
    for (std::size_t slot = next(hole); iv_slots[slot] != nullptr; slot = next(slot)) {
      const std::size_t wanted = home(iv_slots[slot]);
      if (((slot - wanted) & mask()) >= ((slot - hole) & mask())) {
        iv_slots[hole] = iv_slots[slot];
        hole = slot;
      }
    }
    iv_slots[hole] = nullptr;
    --iv_uCount;
  }

  // Empties the set and gives back its table.
  void release() {
    std::vector<const T *>().swap(iv_slots);
    iv_uCount = 0;
  }

 private:
  static constexpr std::size_t cv_uFirstSize = 16;

  std::size_t mask() const { return iv_slots.size() - 1; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask(); }
  // Fibonacci hashing: the high bits of the address times the golden ratio.
  std::size_t home(const T *elem) const {
    const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(elem)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> iv_uShift);
  }
  void place(const T *elem) {
    std::size_t slot = home(elem);
    while (iv_slots[slot] != nullptr) slot = next(slot);
    iv_slots[slot] = elem;
  }
  void resize(std::size_t size) {
    std::vector<const T *> old(size, nullptr);
    old.swap(iv_slots);
    iv_uShift = 64;
    for (std::size_t n = size; n > 1; n >>= 1) --iv_uShift;
    for (const T *elem : old)
      if (elem != nullptr) place(elem);
  }

  std::vector<const T *> iv_slots;
  std::size_t iv_uCount = 0;
  unsigned iv_uShift = 64;
};
