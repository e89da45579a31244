#pragma once
// The dictionary of a global memory part (Structure, Schedule, Admin). Its entries come
// from the part's class pool and find their dictionary through the part's `current`
// slot, which the dictionary points at itself while it lives.
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelImmStrDictionary.h"

template <class Part>
class ZelGlobDictionary;

template <class Part>
class ZelGlobDictionaryEntry final : public ZelGlobClassPool<Part, ZelGlobDictionaryEntry<Part>, 512>::Element,
                               public ZelImmStr::Handle {
 public:
  ZelGlobDictionaryEntry(const ZelImmStr::String &text, ZelImmStr::Dictionary &) : ZelImmStr::Handle(text) {}
  ZelImmStr::Dictionary *getDictionary() const override { return ZelGlobDictionary<Part>::current; }
};

template <class Part>
class ZelGlobDictionary
    : public ZelImmStrDictionary<ZelGlobDictionaryEntry<Part>> {
 public:
  using Entry = ZelGlobDictionaryEntry<Part>;

  // The part's dictionary while it exists, else null.
  static inline ZelImmStr::Dictionary *current = nullptr;

  explicit ZelGlobDictionary(bool trackUsage)
      : ZelImmStrDictionary<Entry>(&current, trackUsage) {}
};
