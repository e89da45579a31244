#pragma once
// The dictionary logic that the global and the per-thread dictionaries share: entries of
// the part's class pool, found through a hash index by text.
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelImmStrIndex.h"

template <class Entry>
class ZelImmStrDictionary : public ZelImmStr::Dictionary {
 public:
  // Deletes every entry, also those with uses left (the normal path when the engine is
  // set up again); entries still in use are reported as a debug diagnostic.
  ~ZelImmStrDictionary() override {
    unsigned inUse = 0;
    iv_collOfEntries.clear([&inUse](ZelImmStr::Handle *handle) {
      if (handle->getUsage() != 0) ++inUse;
      delete static_cast<Entry *>(handle);
    });
    if (inUse != 0) reportUsesLeft(inUse);
  }

  using ZelImmStr::Dictionary::acquireHandle;

  ZelImmStr::Handle *acquireHandle(const ZelImmStr::String &text) override {
    if (ZelImmStr::Handle *found = iv_collOfEntries.find(text.key())) {
      found->incUsage();
      return found;
    }
    Entry *entry = new Entry(text, *this);
    iv_collOfEntries.insert(entry);
    return entry;
  }

  ZelImmStr::Handle *locateHandle(const char *text) override {
    return text == nullptr ? nullptr : iv_collOfEntries.find(ZelImmStr::TextKey::of(text));
  }
  ZelImmStr::Handle *locateHandle(const ZelImmStr::String &text) override { return iv_collOfEntries.find(text.key()); }

  void destroyHandle(ZelImmStr::Handle *handle) override {
    if (iv_collOfEntries.erase(handle)) delete static_cast<Entry *>(handle);
  }

  unsigned numberOfEntries() const { return iv_collOfEntries.size(); }

 protected:
  ZelImmStrDictionary(ZelImmStr::Dictionary **backSlot, bool trackUsage) : ZelImmStr::Dictionary(backSlot, trackUsage) {}

 private:
  ZelImmStrIndex iv_collOfEntries;
};
