#pragma once
// The daemon objects a driver has made, as plain values, found by engine name, by daemon
// name when that is unique, by "name@node" for the fixed resource of that name on a node,
// and by their "config/pointer" text. Addresses stay stable.
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "policy/replay/ReplayObject.h"

namespace bridge_replay {

class ObjectIndex {
 public:
  // The object of that engine name, made from `probe` when there is none.
  ReplayObject &add(ReplayObject probe);
  // The object's handle text becomes `pointer`.
  void setPointer(ReplayObject &object, const std::string &pointer);
  const ReplayObject *find(const std::string &reference) const;
  ReplayObject *byPointer(const std::string &pointer) const;
  // The node of that daemon name.
  ReplayObject *node(const std::string &name) const;
  std::vector<const ReplayObject *> all() const;

 private:
  std::deque<ReplayObject> iv_objects;
  std::map<std::string, ReplayObject *> iv_byEngineName;
  std::unordered_map<std::string, std::vector<ReplayObject *>> iv_byName;
  std::unordered_map<std::string, ReplayObject *> iv_byPointer;
};

}  // namespace bridge_replay
