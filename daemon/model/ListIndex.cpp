// The index of a list of model objects: places by object, objects by name in list order.
#include "daemon/model/ListIndex.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "daemon/model/ResBase.h"

// Order numbers only grow and are not reused, so comparing two of them gives the list order. An
// object listed twice has one Member with two places.
void ListIndex::appended(ResBase *object, Position position) {
  const uint64_t order = nextOrder++;
  auto [entry, added] = members.try_emplace(object);
  Member &member = entry->second;
  member.places.push_back(Place{order, position});
  if (!byName_) return;
  // The new object is already counted in members: with 10 listed, the sweep starts at 2 * 10 + 64
  // = 84 unread entries.
  if (added) {
    // Objects that left the list unread are dropped now and then, so that a list that is
    // never looked into by name does not keep them.
    if (unread.size() >= 2 * members.size() + 64)
      std::erase_if(unread, [this](ResBase *known) {
        auto listed = members.find(known);
        return listed == members.end() || listed->second.nameRead;
      });
    unread.push_back(object);
  } else if (member.nameRead && member.name) {
    // An object whose name is still unread needs nothing here, as readNames records all its places
    // at once.
    names[*member.name].emplace(order, object);
  }
}

// Has to run while the entry is still in the list, because the place is found by its iterator.
void ListIndex::erasing(ResBase *object, Position position) {
  auto entry = members.find(object);
  if (entry == members.end()) return;
  Member &member = entry->second;
  auto place = std::find_if(member.places.begin(), member.places.end(),
                            [position](const Place &known) { return known.position == position; });
  if (place == member.places.end()) return;
  if (member.nameRead && member.name) {
    auto named = names.find(*member.name);
    if (named != names.end()) {
      named->second.erase(place->order);
      if (named->second.empty()) names.erase(named);
    }
  }
  member.places.erase(place);
  // The object may remain in `unread`, perhaps already freed; that is why readNames looks it up
  // here before touching it.
  if (member.places.empty()) members.erase(entry);
}

std::vector<ListIndex::Position> ListIndex::placesOf(ResBase *object) const {
  std::vector<Position> places;
  auto entry = members.find(object);
  if (entry == members.end()) return places;
  for (const Place &place : entry->second.places) places.push_back(place.position);
  return places;
}

void ListIndex::renamed(ResBase *object) {
  auto entry = members.find(object);
  if (entry == members.end() || !entry->second.nameRead) return;
  std::optional<std::string> name = currentName(object);
  if (entry->second.name == name) return;
  // Must come before the new name is stored, since forgetName finds the entries by the name the
  // member still has.
  forgetName(entry->second);
  entry->second.name = std::move(name);
  recordName(object, entry->second);
}

ResBase *ListIndex::first(std::string_view name) {
  readNames();
  auto named = names.find(name);
  // Entries are sorted by order, so of orders 3 and 7 the one at 3 is returned. Names left without
  // entries are erased, so begin() is valid.
  return named == names.end() ? nullptr : named->second.begin()->second;
}

std::optional<std::string> ListIndex::currentName(ResBase *object) {
  if (object == nullptr) return std::nullopt;
  // getName hands over an allocated copy, which is freed here on every path.
  std::unique_ptr<char, decltype(&std::free)> copy(object->getName(false), &std::free);
  if (!copy) return std::nullopt;
  return std::string(copy.get());
}

void ListIndex::readNames() {
  for (ResBase *object : unread) {
    auto entry = members.find(object);
    if (entry == members.end() || entry->second.nameRead) continue;
    // Set even if the object has no name, so it is not asked again until renamed.
    entry->second.nameRead = true;
    entry->second.name = currentName(object);
    recordName(object, entry->second);
  }
  unread.clear();
}

void ListIndex::forgetName(const Member &member) {
  if (!member.name) return;
  auto named = names.find(*member.name);
  if (named == names.end()) return;
  for (const Place &place : member.places) named->second.erase(place.order);
  if (named->second.empty()) names.erase(named);
}

void ListIndex::recordName(ResBase *object, const Member &member) {
  if (!member.name) return;
  Named &named = names[*member.name];
  for (const Place &place : member.places) named.emplace(place.order, object);
}
