#pragma once
// A hash index from non-null object addresses to non-null pointers, for lookups that run
// far more often than changes: open addressing with linear probing, at most half full, so
// that a lookup reads one or two neighbouring slots. A filter of 256 bits in the index itself
// answers most lookups of absent keys without reading a slot: a key's bit is set while the
// key is indexed (a clear bit means absent); bits of removed keys are cleared when the
// filter is rebuilt, after as many removals as there are keys. It keeps no order; a caller
// that walks its elements in order sorts them for the walk.
//
// A slot can carry a small payload beside the value (`Payload`), a copy of what the readers
// want most of the value, so that such a read takes the slot's line and not the value's too.
// The owner keeps the copy true (`locatePayload` gives it to write).
//
// A key's home slot comes from its address spread by Fibonacci hashing, or, for keys read
// together when their addresses are near (`ZelIndexHome::nearby`), from the address in
// 16-byte units: keys made one after another take neighbouring slots, so that the lookups
// of such a group share lines of slots.
#include <cstddef>
#include <cstdint>
#include <vector>

// The payload of an index that carries none.
struct ZelNoPayload {};

enum class ZelIndexHome { spread, nearby };

template <class Key, class Value, class Payload = ZelNoPayload, ZelIndexHome Home = ZelIndexHome::spread>
class ZelPointerIndex {
 public:
  // The value indexed under `key`, or null.
  Value *locate(const Key *key) const {
    const Slot *at = find(key);
    return at != nullptr ? at->value : nullptr;
  }
  // The payload beside `key`'s value, or null when the key is not indexed.
  const Payload *locatePayload(const Key *key) const {
    const Slot *at = find(key);
    return at != nullptr ? &at->payload : nullptr;
  }
  Payload *locatePayload(const Key *key) {
    const Slot *at = find(key);
    return at != nullptr ? &slots_[static_cast<std::size_t>(at - slots_.data())].payload : nullptr;
  }
  // Indexes `value` under a key not yet indexed.
  void add(const Key *key, Value *value, Payload payload = {}) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place({key, payload, value});
    ++count_;
  }
  // Drops the key's entry; a key not indexed changes nothing.
  void remove(const Key *key) {
    if (slots_.empty() || key == nullptr) return;
    std::size_t hole = home(key);
    for (; slots_[hole].key != key; hole = next(hole))
      if (slots_[hole].key == nullptr) return;
    // Later entries of the run move up into the hole unless that would put them before
    // their home slot, so that no lookup meets an empty slot before its key.
    for (std::size_t slot = next(hole); slots_[slot].key != nullptr; slot = next(slot)) {
      const std::size_t wanted = home(slots_[slot].key);
      if (((slot - wanted) & mask()) >= ((slot - hole) & mask())) {
        slots_[hole] = slots_[slot];
        hole = slot;
      }
    }
    slots_[hole] = {};
    --count_;
    if (++removals_ > count_) rebuildFilter();
  }
  std::size_t size() const { return count_; }
  // Calls `visit (key, value)` for every entry, in no particular order.
  template <class Visit>
  void forEach(Visit visit) const {
    for (const Slot &slot : slots_)
      if (slot.key != nullptr) visit(slot.key, slot.value);
  }

 private:
  // A free slot has no key. The key and the payload lead: a read of the payload takes the
  // slot's first 12 bytes, which a slot of 24 seldom has across two lines.
  struct Slot {
    const Key *key = nullptr;
    [[no_unique_address]] Payload payload{};
    Value *value = nullptr;
  };

  static constexpr unsigned cv_uFilterWords = 4;

  const Slot *find(const Key *key) const {
    const std::uint64_t mixed = mix(key);
    if (!filtered(mixed) || key == nullptr) return nullptr;
    for (std::size_t slot = home(key, mixed);; slot = next(slot)) {
      const Slot &at = slots_[slot];
      if (at.key == key) return &at;
      if (at.key == nullptr) return nullptr;
    }
  }

  // From the shift, which the probes read anyway; only a sized index (shift_ < 64) asks.
  std::size_t mask() const { return ~std::size_t{0} >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask(); }
  // Fibonacci hashing: the address times the golden ratio; its high bits give the spread
  // home slot, eight lower ones the filter bit.
  static std::uint64_t mix(const Key *key) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ULL;
  }
  std::size_t home(const Key *key) const { return home(key, mix(key)); }
  std::size_t home(const Key *key, std::uint64_t mixed) const {
    if constexpr (Home == ZelIndexHome::nearby)
      return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(key) >> 4) & mask();
    else
      return static_cast<std::size_t>(mixed >> shift_);
  }
  static unsigned filterBit(std::uint64_t mixed) { return static_cast<unsigned>(mixed >> 24) & 255U; }
  bool filtered(std::uint64_t mixed) const {
    const unsigned bit = filterBit(mixed);
    return (filter_[bit / 64] >> (bit % 64) & 1U) != 0;
  }
  void setFilter(const Key *key) {
    const unsigned bit = filterBit(mix(key));
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  void place(const Slot &entry) {
    std::size_t slot = home(entry.key);
    while (slots_[slot].key != nullptr) slot = next(slot);
    slots_[slot] = entry;
    setFilter(entry.key);
  }
  void rebuildFilter() {
    for (std::uint64_t &word : filter_) word = 0;
    for (const Slot &slot : slots_)
      if (slot.key != nullptr) setFilter(slot.key);
    removals_ = 0;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.resize(size);
    shift_ = 64;
    for (std::size_t n = size; n > 1; n >>= 1) --shift_;
    for (std::uint64_t &word : filter_) word = 0;
    removals_ = 0;
    for (const Slot &slot : old)
      if (slot.key != nullptr) place(slot);
  }

  // What a lookup reads leads, within 48 bytes: the shift, the filter and the slots' address.
  unsigned shift_ = 64;
  std::uint32_t count_ = 0;
  std::uint64_t filter_[cv_uFilterWords] = {};
  std::vector<Slot> slots_;
  std::uint32_t removals_ = 0;
};
