#pragma once
// A resource's trigger links, one per trigger, in the order of the triggers' id handles,
// each beside the trigger it passes the resource's changes on to (null while that trigger
// is missing). Every change of one of the resource's variables walks them all, and most
// resources have one link: a single link is held in place, so that the walk reads no line
// beyond the resource's own; with more, all of them are in a sorted array. ZelResource.h
// keeps it by value, where links and triggers are not complete yet: the members are
// instantiated where they are used.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/ZelImmStr.h"

template <class Links, class Trigger>
class ZelResourceTriggerLinks {
 public:
  struct Entry {
    Links *links = nullptr;
    Trigger *trigger = nullptr;
  };

  std::size_t size() const {
    if (iv_pMore != nullptr) return iv_pMore->size();
    return iv_only.links != nullptr ? 1 : 0;
  }
  bool isEmpty() const { return size() == 0; }
  const Entry &at(std::size_t index) const { return iv_pMore != nullptr ? (*iv_pMore)[index] : iv_only; }

  Links *locate(ZelImmStr::Handle *triggerId) const {
    if (iv_pMore == nullptr)
      return iv_only.links != nullptr && idOf(iv_only) == triggerId ? iv_only.links : nullptr;
    const auto at = position(triggerId);
    return at != iv_pMore->end() && idOf(*at) == triggerId ? at->links : nullptr;
  }
  // Links of a trigger not held yet, with the trigger they name now.
  void add(Links *links) {
    const Entry entry{links, links->getTrigger()};
    if (iv_pMore == nullptr && iv_only.links == nullptr) {
      iv_only = entry;
      return;
    }
    if (iv_pMore == nullptr) {
      iv_pMore = std::make_unique<std::vector<Entry>>(1, iv_only);
      iv_only = Entry{};
    }
    iv_pMore->insert(position(idOf(entry)), entry);
  }
  bool remove(Links *links) {
    if (iv_pMore == nullptr) {
      if (iv_only.links != links) return false;
      iv_only = Entry{};
      return true;
    }
    const auto at = position(links->getTriggerId().getHandle());
    if (at == iv_pMore->end() || at->links != links) return false;
    iv_pMore->erase(at);
    if (iv_pMore->size() == 1) {
      iv_only = iv_pMore->front();
      iv_pMore.reset();
    }
    return true;
  }
  // The links' trigger came or went: the entry names what the links name.
  void retarget(Links *links) {
    if (Entry *entry = find(links)) entry->trigger = links->getTrigger();
  }

 private:
  using Position = typename std::vector<Entry>::iterator;

  static ZelImmStr::Handle *idOf(const Entry &entry) { return entry.links->getTriggerId().getHandle(); }
  // Handles order as addresses; they are never subtracted.
  Position position(ZelImmStr::Handle *triggerId) const {
    return std::lower_bound(iv_pMore->begin(), iv_pMore->end(), triggerId,
                            [](const Entry &entry, ZelImmStr::Handle *key) {
                              return std::less<const ZelImmStr::Handle *>()(idOf(entry), key);
                            });
  }
  Entry *find(Links *links) {
    if (iv_pMore == nullptr) return iv_only.links == links ? &iv_only : nullptr;
    const auto at = position(links->getTriggerId().getHandle());
    return at != iv_pMore->end() && at->links == links ? &*at : nullptr;
  }

  Entry iv_only;
  std::unique_ptr<std::vector<Entry>> iv_pMore;
};
