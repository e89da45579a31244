/*
 * Owns the objects in a deque and indexes them through maps of raw pointers. Appending to a deque
 * leaves existing elements in place, which keeps those pointers valid. Names must not change after
 * add, and handles change through setPointer, or the maps go stale.
 */
#include "policy/replay/ObjectIndex.h"

#include <cstdio>
#include <stdexcept>

namespace bridge_replay {

ReplayObject &ObjectIndex::add(ReplayObject probe) {
  // A known engine name returns the existing object and ignores the probe's other fields.
  if (auto it = iv_byEngineName.find(probe.engineName); it != iv_byEngineName.end()) return *it->second;
  ReplayObject &made = iv_objects.emplace_back(std::move(probe));
  iv_byEngineName[made.engineName] = &made;
  iv_byName[made.name].push_back(&made);
  if (!made.pointer.empty()) iv_byPointer[made.pointer] = &made;
  return made;
}

void ObjectIndex::setPointer(ReplayObject &object, const std::string &pointer) {
  // Without this erase the old handle would still lead to the object.
  if (!object.pointer.empty()) iv_byPointer.erase(object.pointer);
  object.pointer = pointer;
  if (!pointer.empty()) iv_byPointer[pointer] = &object;
}

const ReplayObject *ObjectIndex::find(const std::string &reference) const {
  if (auto it = iv_byEngineName.find(reference); it != iv_byEngineName.end()) return it->second;
  const std::size_t at = reference.find('@');
  // "db@n1" searches the name "db" and then accepts just a fixed resource on node "n1".
  auto named = iv_byName.find(at != std::string::npos ? reference.substr(0, at) : reference);
  if (named == iv_byName.end()) return nullptr;
  const ReplayObject *found = nullptr;
  for (const ReplayObject *candidate : named->second) {
    if (at != std::string::npos &&
        (candidate->kind != ReplayObject::Kind::Fixed || candidate->node != reference.substr(at + 1)))
      continue;
    // A floating resource's name is its constituents' name too; the aggregate wins.
    if (found != nullptr && found->isAggregate() && candidate->kind == ReplayObject::Kind::Fixed) continue;
    // An aggregate may replace a fixed resource found earlier; two fixed ones under a bare name
    // throw.
    if (found != nullptr && !(candidate->isAggregate() && found->kind == ReplayObject::Kind::Fixed))
      throw std::runtime_error("ambiguous object name " + reference);
    found = candidate;
  }
  return found;
}

ReplayObject *ObjectIndex::byPointer(const std::string &pointer) const {
  auto it = iv_byPointer.find(pointer);
  return it != iv_byPointer.end() ? it->second : nullptr;
}

ReplayObject *ObjectIndex::node(const std::string &name) const {
  if (auto named = iv_byName.find(name); named != iv_byName.end())
    for (ReplayObject *candidate : named->second)
      if (candidate->kind == ReplayObject::Kind::Node) return candidate;
  return nullptr;
}

std::vector<const ReplayObject *> ObjectIndex::all() const {
  std::vector<const ReplayObject *> made;
  for (const ReplayObject &object : iv_objects) made.push_back(&object);
  return made;
}

}  // namespace bridge_replay
