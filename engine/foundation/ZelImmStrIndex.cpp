#include "engine/foundation/ZelImmStrIndex.h"

#include <cstring>

std::uint32_t ZelImmStrIndex::hashOf(const ZelImmStr::TextKey &key) {
  // Eight bytes at a time, each word folded in with a multiply; a final mix makes the low
  // bits used for the slot depend on every byte.
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = key.length * kMultiplier;
  std::uint32_t done = 0;
  for (; done + 8 <= key.length; done += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.text + done, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  }
  if (done < key.length) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.text + done, key.length - done);
    hash = (hash ^ word) * kMultiplier;
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  hash ^= hash >> 32;
  return static_cast<std::uint32_t>(hash);
}

// The slot that holds the key, or the free slot where it would go.
std::size_t ZelImmStrIndex::slotOf(const ZelImmStr::TextKey &key, std::uint32_t hash) const {
  for (std::size_t slot = hash & iv_uMask;; slot = (slot + 1) & iv_uMask) {
    const Bucket &bucket = iv_pBuckets[slot];
    if (bucket.handle == nullptr) return slot;
    if (bucket.hash == hash && bucket.length == key.length &&
        std::memcmp(bucket.text, key.text, key.length) == 0)
      return slot;
  }
}

ZelImmStr::Handle *ZelImmStrIndex::find(const ZelImmStr::TextKey &key) const {
  if (iv_uSize == 0) return nullptr;
  return iv_pBuckets[slotOf(key, hashOf(key))].handle;
}

void ZelImmStrIndex::insert(ZelImmStr::Handle *handle) {
  if ((iv_uSize + 1) * 2 > iv_uMask + 1) grow();
  const ZelImmStr::TextKey key = handle->key();
  place({hashOf(key), key.length, key.text, handle});
  ++iv_uSize;
}

void ZelImmStrIndex::place(const Bucket &bucket) {
  std::size_t slot = bucket.hash & iv_uMask;
  while (iv_pBuckets[slot].handle != nullptr) slot = (slot + 1) & iv_uMask;
  iv_pBuckets[slot] = bucket;
}

void ZelImmStrIndex::grow() {
  const std::size_t oldCount = iv_pBuckets ? iv_uMask + 1 : 0;
  std::unique_ptr<Bucket[]> old = std::move(iv_pBuckets);
  const std::size_t count = oldCount == 0 ? 16 : oldCount * 2;
  iv_pBuckets = std::make_unique<Bucket[]>(count);
  iv_uMask = count - 1;
  for (std::size_t i = 0; i < oldCount; ++i)
    if (old[i].handle != nullptr) place(old[i]);
}

bool ZelImmStrIndex::erase(const ZelImmStr::Handle *handle) {
  if (iv_uSize == 0) return false;
  const ZelImmStr::TextKey key = handle->key();
  const std::size_t slot = slotOf(key, hashOf(key));
  if (iv_pBuckets[slot].handle != handle) return false;
  removeAt(slot);
  return true;
}

// Frees the slot and moves later members of its probe run back, so that every lookup
// still reaches its key without passing a free slot.
void ZelImmStrIndex::removeAt(std::size_t slot) {
  std::size_t hole = slot;
  for (std::size_t next = (hole + 1) & iv_uMask; iv_pBuckets[next].handle != nullptr; next = (next + 1) & iv_uMask) {
    const std::size_t home = iv_pBuckets[next].hash & iv_uMask;
    // The member may fill the hole when its home does not lie in (hole, next].
    const bool homeAfterHole = ((next - home) & iv_uMask) < ((next - hole) & iv_uMask);
    if (homeAfterHole) continue;
    iv_pBuckets[hole] = iv_pBuckets[next];
    hole = next;
  }
  iv_pBuckets[hole] = Bucket{0, 0, nullptr, nullptr};
  --iv_uSize;
}
