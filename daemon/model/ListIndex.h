#pragma once
// The index of a list of model objects: where each object stands in the list and the name it
// goes by, so that every place of an object, and the first object of a name in list order,
// are found without walking the list. The list only ever grows at its end, so the order in
// which entries were appended is their order in the list. Its keeper holds it under the
// list's own lock and tells it of every append, erase and rename (a list whose objects are
// found by no name passes none).
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ResBase;

class ListIndex {
 public:
  using Position = std::list<ResBase *>::iterator;

  // `object` was appended at `position`, going by `name` (none: found by no name).
  void appended(ResBase *object, Position position, const std::optional<std::string> &name);
  // The entry at `position`, which holds `object`, is about to be erased from the list.
  void erasing(ResBase *object, Position position);
  // The object's places in the list, in list order.
  std::vector<Position> placesOf(ResBase *object) const;
  bool holds(ResBase *object) const { return members.count(object) != 0; }
  // A listed object now goes by `name`.
  void renamed(ResBase *object, const std::optional<std::string> &name);
  // The first object in list order that goes by `name`; null when none does.
  ResBase *first(std::string_view name) const;
  // A copy of the object's name as it stands (it may be renamed meanwhile); none without an
  // object or a name. Takes the object's lock.
  static std::optional<std::string> currentName(ResBase *object);

 private:
  struct Place {
    uint64_t order;
    Position position;
  };
  struct Member {
    std::vector<Place> places;
    std::optional<std::string> name;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // The entries that go by one name, by their order of appending.
  using Named = std::map<uint64_t, ResBase *>;

  void forgetName(const Member &member);
  void recordName(ResBase *object, const Member &member);

  std::unordered_map<ResBase *, Member> members;
  std::unordered_map<std::string, Named, TextHash, std::equal_to<>> byName;
  uint64_t nextOrder = 0;
};
