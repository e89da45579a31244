// The index of one directory list: places by object, objects by name in list order.
#include "daemon/model/ListIndex.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "daemon/model/ResBase.h"

void ListIndex::appended(ResBase *object, Position position, const std::optional<std::string> &name) {
  const uint64_t order = nextOrder++;
  auto [entry, added] = members.try_emplace(object);
  Member &member = entry->second;
  if (added) member.name = name;
  member.places.push_back(Place{order, position});
  if (member.name) byName[*member.name].emplace(order, object);
}

void ListIndex::erasing(ResBase *object, Position position) {
  auto entry = members.find(object);
  if (entry == members.end()) return;
  Member &member = entry->second;
  auto place = std::find_if(member.places.begin(), member.places.end(),
                            [position](const Place &known) { return known.position == position; });
  if (place == member.places.end()) return;
  if (member.name) {
    auto named = byName.find(*member.name);
    if (named != byName.end()) {
      named->second.erase(place->order);
      if (named->second.empty()) byName.erase(named);
    }
  }
  member.places.erase(place);
  if (member.places.empty()) members.erase(entry);
}

std::vector<ListIndex::Position> ListIndex::placesOf(ResBase *object) const {
  std::vector<Position> places;
  auto entry = members.find(object);
  if (entry == members.end()) return places;
  for (const Place &place : entry->second.places) places.push_back(place.position);
  return places;
}

void ListIndex::renamed(ResBase *object, const std::optional<std::string> &name) {
  auto entry = members.find(object);
  if (entry == members.end() || entry->second.name == name) return;
  forgetName(entry->second);
  entry->second.name = name;
  recordName(object, entry->second);
}

ResBase *ListIndex::first(std::string_view name) const {
  auto named = byName.find(name);
  return named == byName.end() ? nullptr : named->second.begin()->second;
}

std::optional<std::string> ListIndex::currentName(ResBase *object) {
  if (object == nullptr) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> copy(object->getName(false), &std::free);
  if (!copy) return std::nullopt;
  return std::string(copy.get());
}

void ListIndex::forgetName(const Member &member) {
  if (!member.name) return;
  auto named = byName.find(*member.name);
  if (named == byName.end()) return;
  for (const Place &place : member.places) named->second.erase(place.order);
  if (named->second.empty()) byName.erase(named);
}

void ListIndex::recordName(ResBase *object, const Member &member) {
  if (!member.name) return;
  Named &named = byName[*member.name];
  for (const Place &place : member.places) named.emplace(place.order, object);
}
