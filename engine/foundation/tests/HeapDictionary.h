/*
 * Interns texts in a map that owns one entry for each distinct text, so equal texts share a
 * handle. acquireHandle counts a further use of a text it finds and adds one it does not;
 * locateHandle only looks up and returns null for an unknown text.
 */
#pragma once
// A dictionary on the general heap for tests of the interned-string users, so they need
// no memory part. It counts the handles it destroys.
#include <map>
#include <memory>
#include <string>

#include "engine/foundation/ZelImmStr.h"

class HeapDictionary final : public ZelImmStr::Dictionary {
 public:
  HeapDictionary() : Dictionary(nullptr, true) {}

  ZelImmStr::Handle *acquireHandle(const ZelImmStr::String &text) override {
    auto found = entries_.find(text.getText().c_str());
    if (found != entries_.end()) {
      found->second->incUsage();
      return found->second.get();
    }
    auto entry = std::make_unique<Entry>(text, this);
    // Taken before the move below, which leaves entry null.
    ZelImmStr::Handle *handle = entry.get();
    entries_.emplace(text.getText().c_str(), std::move(entry));
    return handle;
  }
  ZelImmStr::Handle *locateHandle(const char *text) override {
    auto found = entries_.find(text);
    return found == entries_.end() ? nullptr : found->second.get();
  }
  ZelImmStr::Handle *locateHandle(const ZelImmStr::String &text) override {
    return locateHandle(text.getText().c_str());
  }
  void destroyHandle(ZelImmStr::Handle *handle) override {
    // The map's key type is std::string, so the argument becomes a temporary copy that outlives
    // the entry being erased.
    entries_.erase(handle->getText().c_str());
    ++destroyed;
  }
  using Dictionary::acquireHandle;

  std::size_t size() const { return entries_.size(); }
  int destroyed = 0;

 private:
  class Entry final : public ZelImmStr::Handle {
   public:
    Entry(const ZelImmStr::String &text, HeapDictionary *owner) : Handle(text), owner_(owner) {}
    // Leads from a handle back to the dictionary that holds it.
    ZelImmStr::Dictionary *getDictionary() const override { return owner_; }

   private:
    HeapDictionary *owner_;
  };
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};
