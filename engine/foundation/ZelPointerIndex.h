#pragma once
// A hash index from object addresses to non-null pointers, for lookups that run far more
// often than changes: open addressing with linear probing, at most half full, so that a
// lookup reads one or two neighbouring slots. It keeps no order; a caller that walks its
// elements in order keeps them ordered elsewhere.
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Key, class Value>
class ZelPointerIndex {
 public:
  // The value indexed under `key`, or null.
  Value *locate(const Key *key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t slot = home(key);; slot = next(slot)) {
      const Slot &at = slots_[slot];
      if (at.value == nullptr) return nullptr;
      if (at.key == key) return at.value;
    }
  }
  // Indexes `value` under a key not yet indexed.
  void add(const Key *key, Value *value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t slot = home(key);
    while (slots_[slot].value != nullptr) slot = next(slot);
    slots_[slot] = {key, value};
    ++count_;
  }
  // Drops the key's entry; a key not indexed changes nothing.
  void remove(const Key *key) {
    if (slots_.empty()) return;
    std::size_t hole = home(key);
    for (; slots_[hole].key != key || slots_[hole].value == nullptr; hole = next(hole))
      if (slots_[hole].value == nullptr) return;
    // Later entries of the run move up into the hole unless that would put them before
    // their home slot, so that no lookup meets an empty slot before its key.
    for (std::size_t slot = next(hole); slots_[slot].value != nullptr; slot = next(slot)) {
      const std::size_t wanted = home(slots_[slot].key);
      if (((slot - wanted) & mask()) >= ((slot - hole) & mask())) {
        slots_[hole] = slots_[slot];
        hole = slot;
      }
    }
    slots_[hole] = {};
    --count_;
  }
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    const Key *key = nullptr;
    Value *value = nullptr;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask(); }
  // Fibonacci hashing: the high bits of the address times the golden ratio.
  std::size_t home(const Key *key) const {
    const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) *
                                0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> shift_);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.resize(size);
    shift_ = 64;
    for (std::size_t n = size; n > 1; n >>= 1) --shift_;
    count_ = 0;
    for (const Slot &slot : old)
      if (slot.value != nullptr) add(slot.key, slot.value);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};
