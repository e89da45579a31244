#pragma once
// The dictionary logic that the global and the per-thread dictionaries share: entries in
// a key set ordered by text length first and then bytewise, so most comparisons are a
// length test; one cursor reused by acquire, destroy and destruction.
#include <cstdint>

#include "engine/foundation/ZelImmStr.h"

template <class Entry, template <class KeyOps> class EntrySet>
class ZelImmStrDictionary : public ZelImmStr::Dictionary {
 public:
  struct CollKeyOps {
    using Elem = Entry *;
    using Key = ZelImmStr::TextKey;
    static Key getKey(const Elem &entry) { return entry->key(); }
    static int compare(const Key &key, const Elem &entry) { return key.compare(entry->key()); }
  };
  using CollOfEntries = EntrySet<CollKeyOps>;

  // Deletes every entry, also those with uses left (the normal path when the engine is
  // set up again); entries still in use are reported as a debug diagnostic.
  ~ZelImmStrDictionary() override {
    unsigned inUse = 0;
    while (iv_cursorForEntries.setToFirst()) {
      Entry *entry = iv_cursorForEntries.element();
      if (entry->getUsage() != 0) ++inUse;
      iv_collOfEntries.removeAt(iv_cursorForEntries);
      delete entry;
    }
    if (inUse != 0) reportUsesLeft(inUse);
  }

  using ZelImmStr::Dictionary::acquireHandle;

  ZelImmStr::Handle *acquireHandle(const ZelImmStr::String &text) override {
    if (iv_collOfEntries.locateElementWithKey(text.key(), iv_cursorForEntries)) {
      Entry *entry = iv_cursorForEntries.element();
      entry->incUsage();
      return entry;
    }
    Entry *entry = new Entry(text, *this);
    iv_collOfEntries.addAt(entry, iv_cursorForEntries);
    return entry;
  }

  ZelImmStr::Handle *locateHandle(const char *text) override {
    return text == nullptr ? nullptr : locate(ZelImmStr::TextKey::of(text));
  }
  ZelImmStr::Handle *locateHandle(const ZelImmStr::String &text) override { return locate(text.key()); }

  void destroyHandle(ZelImmStr::Handle *handle) override {
    if (!iv_collOfEntries.locateElementWithKey(handle->key(), iv_cursorForEntries)) return;
    Entry *entry = iv_cursorForEntries.element();
    iv_collOfEntries.removeAt(iv_cursorForEntries);
    delete entry;
  }

  unsigned numberOfEntries() const { return iv_collOfEntries.numberOfElements(); }

 protected:
  ZelImmStrDictionary(ZelImmStr::Dictionary **backSlot, bool trackUsage)
      : ZelImmStr::Dictionary(backSlot, trackUsage), iv_cursorForEntries(iv_collOfEntries) {}

 private:
  Entry *locate(const ZelImmStr::TextKey &key) const {
    typename CollOfEntries::Cursor cursor(iv_collOfEntries);
    return iv_collOfEntries.locateElementWithKey(key, cursor) ? cursor.element() : nullptr;
  }

  CollOfEntries iv_collOfEntries;
  typename CollOfEntries::Cursor iv_cursorForEntries;
};
