/*
 * Maps WQT class, attribute and action names to numbers and keeps the mapping in a text file under
 * the home directory, so that the numbers survive a restart. The constructor replays the file line
 * by line into the maps; after that, add and the learn methods append a line for each new fact
 * before they change memory. Lookups read only the maps and return nullopt for an unknown name.
 */
#include "platform/dorvd/internal/WqtClassTable.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "platform/base/ResourceHandle.h"
#include "platform/hubconfig/ClusterConfig.h"
#include "platform/rmf/RMRccp.h"

namespace dorv_hub {
namespace {

template <class Map, class Key>
auto lookup(const Map &map, const Key &key) -> std::optional<typename Map::mapped_type> {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

WqtClassTable::WqtClassTable(std::string home) : path_(std::move(home) + "/" + WQT_CLASSES_FILE) {
  if (std::filesystem::exists(path_)) load(path_);
}

void WqtClassTable::load(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string kind, className, name;
    long id = 0;
    words >> kind;
    // Blank lines are skipped, while an unknown kind leaves good false and fails the load below.
    if (kind.empty()) continue;
    bool good = false;
    if (kind == "class") {
      // Class ids run from 1 to 65535, whereas attribute and action ids may also be 0.
      good = static_cast<bool>(words >> id >> name) && id > 0 && id <= std::numeric_limits<uint16_t>::max() &&
             isSafeName(name);
      if (good) {
        classes_[name] = static_cast<uint16_t>(id);
        names_[static_cast<uint16_t>(id)] = name;
      }
    } else if (kind == "attr" || kind == "classattr" || kind == "action") {
      good = static_cast<bool>(words >> className >> id >> name) && id >= 0 &&
             id <= std::numeric_limits<int32_t>::max();
      std::map<Key, int32_t> &ids = kind == "attr" ? attributes_ : kind == "action" ? actions_ : classAttributes_;
      if (good) ids[{className, name}] = static_cast<int32_t>(id);
    }
    std::string rest;
    // A word left over after the name is an error too: "class 7 A b" throws with its line number.
    if (!good || (words >> rest)) throw std::runtime_error(path + " line " + std::to_string(number) + ": bad entry");
  }
}

std::optional<uint16_t> WqtClassTable::idOf(const std::string &className) const {
  return lookup(classes_, className);
}

uint16_t WqtClassTable::add(const std::string &className) {
  if (auto id = idOf(className)) return *id;
  // The id the resource managers put into their handles, so that a handle names its class;
  // the next free one when another class has it already.
  uint16_t id = dorv_rmf2v::RMRccp::classIdOf(className.c_str());
  // Steps up from the preferred id past 0, the invalid class and taken ids; the 16-bit id wraps
  // from 65535 to 0, so the search covers the whole range before it gives up. With 300 and 301
  // taken and 302 free, a class that prefers 300 gets 302.
  for (uint32_t tried = 0; id == 0 || id == ZV_RH_INVALID_CLASS || names_.count(id); ++tried, ++id) {
    if (tried > 0xffff) throw std::runtime_error("no class id left");
  }
  // Written first: append throws when the write fails, and the maps then stay as they were.
  append("class " + std::to_string(id) + " " + className);
  classes_[className] = id;
  names_[id] = className;
  return id;
}

std::optional<std::string> WqtClassTable::nameOf(uint16_t id) const { return lookup(names_, id); }

std::optional<int32_t> WqtClassTable::attributeId(const std::string &className, const std::string &name) const {
  return lookup(attributes_, Key{className, name});
}

void WqtClassTable::learnAttribute(const std::string &className, const std::string &name, int32_t id) {
  learn("attr", attributes_, className, name, id);
}

std::optional<int32_t> WqtClassTable::classAttributeId(const std::string &className, const std::string &name) const {
  return lookup(classAttributes_, Key{className, name});
}

std::map<int32_t, std::string> WqtClassTable::classAttributes(const std::string &className) const {
  std::map<int32_t, std::string> byId;
  // Keys sort by class and then by name, so the attributes of one class lie side by side and the
  // walk stops at the first other class.
  for (auto it = classAttributes_.lower_bound(Key{className, ""});
       it != classAttributes_.end() && it->first.first == className; ++it)
    byId[it->second] = it->first.second;
  return byId;
}

void WqtClassTable::learnClassAttribute(const std::string &className, const std::string &name, int32_t id) {
  learn("classattr", classAttributes_, className, name, id);
}

void WqtClassTable::learnAction(const std::string &className, const std::string &name, int32_t id) {
  learn("action", actions_, className, name, id);
}

void WqtClassTable::learn(const char *kind, std::map<Key, int32_t> &ids, const std::string &className,
                          const std::string &name, int32_t id) {
  // A negative id or unsafe name is dropped silently, and a known pair writes nothing, so repeated
  // learning does not grow the file. A changed id is appended, and the later line wins on the next
  // load.
  if (id < 0 || !isSafeName(name) || lookup(ids, Key{className, name}) == id) return;
  append(std::string(kind) + " " + className + " " + std::to_string(id) + " " + name);
  ids[{className, name}] = id;
}

std::optional<int32_t> WqtClassTable::actionId(const std::string &className, const std::string &name) const {
  return lookup(actions_, Key{className, name});
}

void WqtClassTable::append(const std::string &line) {
  std::ofstream out(path_, std::ios::app);
  out << line << '\n';
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path_);
}

}  // namespace dorv_hub
