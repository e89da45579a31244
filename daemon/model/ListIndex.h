#pragma once
// The index of a list of model objects: where each object stands in the list and, for a list
// whose objects are found by name, the name it goes by, so that every place of an object and
// the first object of a name in list order are found without walking the list. The list only
// ever grows at its end, so the order in which entries were appended is their order in the
// list. Its keeper holds it under the list's own lock and tells it of every append, erase and
// rename.
//
// Names are read from the objects only when a lookup by name first needs them: appending
// never touches the object (a list may hold objects it never looks into, and reading a name
// takes the object's lock), and a rename is read again only once the name was read.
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

  // `byName`: the list's objects are found by name too.
  explicit ListIndex(bool byName) : byName_(byName) {}

  // `object` was appended at `position`.
  void appended(ResBase *object, Position position);
  // The entry at `position`, which holds `object`, is about to be erased from the list.
  void erasing(ResBase *object, Position position);
  // The object's places in the list, in list order.
  std::vector<Position> placesOf(ResBase *object) const;
  bool holds(ResBase *object) const { return members.count(object) != 0; }
  // A listed object changed its name; called by the object, with no model object's lock held.
  void renamed(ResBase *object);
  // The first object in list order that goes by `name`; null when none does. Reads the names
  // not read yet, with no model object's lock held.
  ResBase *first(std::string_view name);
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
    bool nameRead = false;
    std::optional<std::string> name;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // The entries that go by one name, by their order of appending.
  using Named = std::map<uint64_t, ResBase *>;

  void readNames();
  void forgetName(const Member &member);
  void recordName(ResBase *object, const Member &member);

  const bool byName_;
  std::unordered_map<ResBase *, Member> members;
  std::unordered_map<std::string, Named, TextHash, std::equal_to<>> names;
  // Objects appended whose names were not read yet (some may have left the list since).
  std::vector<ResBase *> unread;
  uint64_t nextOrder = 0;
};
