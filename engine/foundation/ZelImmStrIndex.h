#pragma once
// The index of a dictionary: an open-addressing hash set of entries by text. A lookup is
// one hash of the text and, mostly, one probe whose stored hash and length settle it, so
// only a probable match reads the text, straight from the bucket. The bucket array is the dictionary's own
// bookkeeping and lives on the general heap, as the memory parts' own indexes do; the
// entries themselves come from the part's pool.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/foundation/ZelImmStr.h"

class ZelImmStrIndex {
 public:
  ZelImmStrIndex() = default;
  ZelImmStrIndex(const ZelImmStrIndex &) = delete;
  ZelImmStrIndex &operator=(const ZelImmStrIndex &) = delete;

  // The handle with this text, or null.
  ZelImmStr::Handle *find(const ZelImmStr::TextKey &key) const;
  // Adds a handle whose text is not in the index yet.
  void insert(ZelImmStr::Handle *handle);
  // Takes the handle out; false when it is not in the index.
  bool erase(const ZelImmStr::Handle *handle);
  // Calls the function with every handle, then empties the index.
  template <class Func>
  void clear(Func &&func) {
    for (std::size_t slot = 0; iv_uSize != 0 && slot <= iv_uMask; ++slot)
      if (ZelImmStr::Handle *handle = iv_pBuckets[slot].handle) func(handle);
    iv_pBuckets.reset();
    iv_uMask = 0;
    iv_uSize = 0;
  }

  unsigned size() const { return iv_uSize; }

 private:
  struct Bucket {
    std::uint32_t hash;
    std::uint32_t length;
    const char *text;           // the handle's text, which never changes
    ZelImmStr::Handle *handle;  // null: free
  };

  static std::uint32_t hashOf(const ZelImmStr::TextKey &key);
  std::size_t slotOf(const ZelImmStr::TextKey &key, std::uint32_t hash) const;
  void grow();
  void place(const Bucket &bucket);
  void removeAt(std::size_t slot);

  std::unique_ptr<Bucket[]> iv_pBuckets;
  std::size_t iv_uMask = 0;  // bucket count - 1; the count is a power of two
  unsigned iv_uSize = 0;
};
