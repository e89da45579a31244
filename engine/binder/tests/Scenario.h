// Placement scenarios as small text files: the current placement (resources, nodes, groups,
// relationships, variables), the resources that wait to be bound, and the expected outcome
// (decisions with their reasons as trace lines in order, and the resulting placement).
//
//   node n1 [key=value ...]
//   fixed A1 on n1 [key=value ...]
//   floating|equivalency|concurrent F selects A1 A2/2 ... [key=value ...]   (/2: select order)
//   group G [constraint=collocated|affinity|anticollocated|antiaffinity] members X ... binds Y ...
//   resource Cluster [key=value ...]
//   rel FROM RelName TO
//   set R key=value ...
//   bind R ...
//   expect decisions:   followed by indented trace lines expected in this order
//   expect placement:   followed by indented "R Status [on node]" lines, "R -> Name -> S"
//                       created relationships, "flag R" chosen flags and "R usage N" counts
//
// Keys: observed, desired, binding (status names or numbers), priority, selection, limit,
// count, excluded, mandatory, required, uncontrollable, disallowed, move, nodelist,
// excludelist, inmovescope, version, or any engine variable name ("usage/limit=2").
#pragma once

#include "engine/binder/BinderEngine.h"
#include "engine/binder/testing/FakeBinderEngine.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace binder_test {

struct Scenario {
  FakeBinderEngine engine;
  std::vector<std::string> toBind;
  std::vector<std::string> expectedDecisions;
  std::vector<std::string> expectedPlacement;
};

inline long status_value(const std::string &v) {
  static const std::map<std::string, long> names = {
      {"Unknown", 0x1},      {"SysGone", 0x2},       {"SoftDown", 0x4},     {"HardDown", 0x8},
      {"Starting", 0x100},   {"Available", 0x200},   {"Online", 0x200},     {"Degraded", 0x400},
      {"Problem", 0x800},    {"Stopping", 0x1000},   {"WasAvailable", 0x2000}, {"StandBy", 0x4000},
      {"Inhibited", 0x8000}, {"None", 0},            {"Unbound", 0x1},      {"Bound", 0x2},
      {"Unwanted", 0x4},     {"Unbindable", 0x8},    {"Sacrificed", 0x10},  {"Sacrifical", 0x20},
      {"Waiting", 0x40},     {"Excluded", 0x10000000}, {"collocated", 1},   {"affinity", 2},
      {"antiaffinity", 4},   {"anticollocated", 8},  {"ordered", 1},        {"hotstandby", 4},
      {"dropwithdependent", 16}};
  auto it = names.find(v);
  if (it != names.end()) return it->second;
  std::size_t used = 0;
  long value = std::stol(v, &used, 0);
  if (used != v.size()) throw std::runtime_error("bad value " + v);
  return value;
}

inline void apply_setting(FakeBinderEngine &engine, ZelResource *r, const std::string &setting) {
  namespace var = zelbind::var;
  const std::size_t eq = setting.find('=');
  if (eq == std::string::npos) throw std::runtime_error("expected key=value: " + setting);
  const std::string key = setting.substr(0, eq);
  const std::string value = setting.substr(eq + 1);
  static const std::map<std::string, const char *> numeric = {
      {"observed", var::ObservedStatus}, {"desired", var::DesiredStatus},   {"binding", var::BindingStatus},
      {"priority", var::BindingPriority}, {"selection", var::BindingPolicy}, {"limit", var::UsageLimit},
      {"count", var::UsageCount},         {"excluded", var::ExcludedFlag},   {"mandatory", var::BindingMandatory},
      {"constraint", var::BindingConstraint}, {"disallowed", var::ResourceDisallowed},
      {"inmovescope", var::TolvaInMoveScope}, {"version", var::AttributeCodeVersion},
      {"membersunbound", var::TolvaMembersUnbound}};
  static const std::map<std::string, const char *> textual = {{"nodelist", var::TolvaMoveNodeList},
                                                              {"excludelist", var::TolvaExcludeList}};
  if (auto it = numeric.find(key); it != numeric.end()) {
    r->numbers[it->second] = status_value(value);
  } else if (auto t = textual.find(key); t != textual.end()) {
    std::string text = value;
    std::replace(text.begin(), text.end(), ',', ' ');
    r->texts[t->second] = text;
  } else if (key == "required") {
    r->numbers[var::RequiredOnline] = status_value(value) ? 2 : 0;
  } else if (key == "uncontrollable") {
    r->numbers[var::ResourceControllable] = status_value(value) ? 1 : 0;
  } else if (key == "move") {
    r->numbers[var::TolvaMove] = status_value(value) ? -1 : 0;
  } else if (key.find('/') != std::string::npos) {
    r->numbers[key] = status_value(value);
  } else {
    throw std::runtime_error("unknown key " + key);
  }
  (void)engine;
}

inline std::string trim(const std::string &s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

inline Scenario load_scenario(const std::string &path) {
  namespace var = zelbind::var;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  Scenario s;
  FakeBinderEngine &e = s.engine;
  std::vector<std::string> *section = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const bool indented = line[0] == ' ' || line[0] == '\t';
    if (indented) {
      if (!section) throw std::runtime_error("indented line outside an expect section: " + line);
      section->push_back(trim(line));
      continue;
    }
    section = nullptr;
    std::istringstream words(line);
    std::string kind, name;
    words >> kind;
    if (kind == "expect") {
      std::string what;
      words >> what;
      if (what == "decisions:") section = &s.expectedDecisions;
      else if (what == "placement:") section = &s.expectedPlacement;
      else throw std::runtime_error("unknown expect section " + what);
      continue;
    }
    if (kind == "bind") {
      while (words >> name) s.toBind.push_back(name);
      continue;
    }
    if (kind == "rel") {
      std::string relName, to;
      words >> name >> relName >> to;
      e.relate(e.add(name), relName, e.add(to));
      continue;
    }
    words >> name;
    ZelResource *r = e.add(name);
    static const std::map<std::string, long> natures = {{"node", 32},       {"fixed", 1},       {"floating", 2},
                                                        {"concurrent", 4},  {"group", 8},       {"equivalency", 16}};
    if (auto it = natures.find(kind); it != natures.end()) r->numbers[var::ResourceNature] = it->second;
    else if (kind != "resource" && kind != "set") throw std::runtime_error("unknown line " + line);
    std::string word, relation;
    while (words >> word) {
      if (word == "on") relation = "RunsOn";
      else if (word == "selects") relation = "Selects";
      else if (word == "members") relation = "HasMember";
      else if (word == "binds") relation = "bind/HasMember";
      else if (word.find('=') != std::string::npos) apply_setting(e, r, word);
      else if (relation.empty()) throw std::runtime_error("unexpected word " + word + " in " + line);
      else if (relation == "Selects" && word.find('/') != std::string::npos)
        e.relate(r, "Selects/" + word.substr(word.find('/') + 1), e.add(word.substr(0, word.find('/'))));
      else e.relate(r, relation, e.add(word));
    }
  }
  for (const std::string &n : s.toBind)
    if (!e.find(n)) throw std::runtime_error("bind names an unknown resource " + n);
  return s;
}

// The resulting placement: the last binding status written to each resource other than a
// node (with its node for a fixed resource), the relationships created and the chosen flags.
inline std::vector<std::string> placement(FakeBinderEngine &e) {
  namespace var = zelbind::var;
  std::map<std::string, long> status;
  std::set<std::string> flags;
  std::map<std::string, long> usage;
  for (const Write &w : e.writes) {
    if (w.variable == var::BindingStatus) status[w.resource] = w.value;
    if (w.variable == var::UsageCount) usage[w.resource] = w.value;
    if (w.variable == var::ChosenFlag) flags.insert(w.resource);
  }
  std::vector<std::string> out;
  for (const auto &[name, value] : status) {
    ZelResource *r = e.find(name);
    if (e.getVariable(r, var::ResourceNature) == 32) continue;
    std::string line = name + " " + FakeBinderEngine::statusName(value);
    if (ZelResource *node = e.runsOn(r)) line += std::string(" on ") + node->id();
    out.push_back(line);
  }
  for (const std::string &c : e.created) {
    std::istringstream w(c);
    std::string from, rel, to;
    w >> from >> rel >> to;
    out.push_back(from + " -> " + rel + " -> " + to);
  }
  for (const std::string &f : flags) out.push_back("flag " + f);
  for (const auto &[name, value] : usage)
    if (value) out.push_back(name + " usage " + std::to_string(value));
  if (out.empty()) out.push_back("(nothing written)");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace binder_test
