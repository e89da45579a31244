#pragma once
// The dictionary of a per-thread part (the Request part): its entries come from the
// calling thread's class pool of the part and point back at the dictionary that created
// them; it has no back slot.
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelImmStrDictionary.h"

template <class Part>
class ZelThrdDictionaryEntry final : public ZelThrdClassPool<Part, ZelThrdDictionaryEntry<Part>, 512>::Element,
                               public ZelImmStr::Handle {
 public:
  ZelThrdDictionaryEntry(const ZelImmStr::String &text, ZelImmStr::Dictionary &dictionary)
      : ZelImmStr::Handle(text), iv_pDictionary(&dictionary) {}
  ZelImmStr::Dictionary *getDictionary() const override { return iv_pDictionary; }

 private:
  ZelImmStr::Dictionary *iv_pDictionary;
};

template <class Part>
class ZelThrdDictionary
    : public ZelImmStrDictionary<ZelThrdDictionaryEntry<Part>> {
 public:
  using Entry = ZelThrdDictionaryEntry<Part>;

  explicit ZelThrdDictionary(bool trackUsage)
      : ZelImmStrDictionary<Entry>(nullptr, trackUsage) {}
};
