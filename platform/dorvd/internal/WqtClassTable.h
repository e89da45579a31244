#pragma once
// The cluster's resource classes with their stable ids, as WQT answers them, kept in the
// cluster home ("wqt-classes.conf") so that an id never changes across restarts of dorvd.
// dorvd adds the platform's own classes and those of the system at its first start; classes
// resource managers announce join it the first time one is announced and stay, whether or
// not their manager runs later. A class's id is the one the resource managers put into the
// handles of its resources, so a handle names its class across restarts of dorvd. The file
// also holds the attribute, class attribute and action ids of a class by name:
//
//   class <id> <name>
//   attr <class name> <id> <name>
//   classattr <class name> <id> <name>
//   action <class name> <id> <name>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace dorv_hub {

inline constexpr const char *WQT_CLASSES_FILE = "wqt-classes.conf";

class WqtClassTable {
 public:
  // Reads the table of the home; a home without one starts empty.
  // Throws std::runtime_error for a table that cannot be read or written.
  explicit WqtClassTable(std::string home);

  std::optional<uint16_t> idOf(const std::string &className) const;
  std::optional<std::string> nameOf(uint16_t id) const;
  // Adds the class (and stores it) under the id the resource-manager framework gives the
  // name in its handles, or the next free id when that one is taken; its id when it was there.
  uint16_t add(const std::string &className);
  const std::map<std::string, uint16_t> &classes() const { return classes_; }
  std::optional<int32_t> attributeId(const std::string &className, const std::string &name) const;
  // Records an attribute id a resource manager told (and stores it when it is new).
  void learnAttribute(const std::string &className, const std::string &name, int32_t id);
  // The persistent class attributes a resource manager told, by id; their ids are a
  // numbering of their own.
  std::optional<int32_t> classAttributeId(const std::string &className, const std::string &name) const;
  std::map<int32_t, std::string> classAttributes(const std::string &className) const;
  void learnClassAttribute(const std::string &className, const std::string &name, int32_t id);
  std::optional<int32_t> actionId(const std::string &className, const std::string &name) const;
  // Records an action id a resource manager told (and stores it when it is new).
  void learnAction(const std::string &className, const std::string &name, int32_t id);

 private:
  using Key = std::pair<std::string, std::string>;  // (class, name)
  void load(const std::string &path);
  void learn(const char *kind, std::map<Key, int32_t> &ids, const std::string &className, const std::string &name,
             int32_t id);
  void append(const std::string &line);

  std::string path_;
  std::map<std::string, uint16_t> classes_;
  std::map<uint16_t, std::string> names_;
  std::map<Key, int32_t> attributes_, classAttributes_, actions_;
};

}  // namespace dorv_hub
