#pragma once
// The daemon configuration a replay test defines to the engine, as plain values: nodes, and
// resource-group trees with fixed, floating and concurrent members, nested groups and
// managed relationships. Objects are named by their daemon names; the replay derives the
// engine names ("app/Fixed/VEK.Test/n1").
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/States.h"
#include "policy/replay/ReplayTypes.h"

namespace bridge_replay {

struct NodeConfig {
  NodeConfig(std::string name_, NodeState state_ = NODE_UP, bool excluded_ = false)
      : name(std::move(name_)), state(state_), excluded(excluded_) {}

  std::string name;                  // "n1"
  std::string className = "NC";
  NodeState state = NODE_UP;
  bool excluded = false;
};

enum class ResourceType { Fixed, Floating, Concurrent };

// A managed resource: fixed on its one node, or floating/concurrent with one fixed
// constituent per node of its node list (in that order).
struct ResourceConfig {
  ResourceConfig(std::string name_, ResourceType type_, std::vector<std::string> nodes_)
      : name(std::move(name_)), type(type_), nodes(std::move(nodes_)) {}

  std::string name;
  ResourceType type = ResourceType::Fixed;
  std::vector<std::string> nodes;  // fixed: exactly one
  std::string className = "VEK.Test";
  bool mandatory = true;
  bool controllable = true;
  wqt_opstate_t state = WQT_OPSTATE_UNKNOWN;  // what the resource reports when it is made
};

enum class Relation : int {
  NONE = 0,
  COLLOCATE = 1,
  ANTICOLLOCATE = 2,
  AFFINITY = 3,
  ANTIAFFINITY = 4,
  STARTABLE = 5,
  STARTAFTER = 6,
  DEPENDSON = 7,
  DEPENDSONANY = 8,
  STOPSAFTER = 9,
  FORCEDOWN = 10
};
enum class Condition : int { NOCONDITION = 0, IFONLINE = 1, IFOFFLINE = 2, IFNOTONLINE = 3, IFNOTOFFLINE = 4 };

// A managed relationship from a source (a resource or group, by daemon name) to supporters.
struct RelationshipConfig {
  RelationshipConfig(std::string source_, Relation kind_, std::vector<std::string> supporters_,
                   Condition condition_ = Condition::NOCONDITION)
      : source(std::move(source_)), kind(kind_), supporters(std::move(supporters_)), condition(condition_) {}

  std::string source;
  Relation kind = Relation::DEPENDSON;
  std::vector<std::string> supporters;
  Condition condition = Condition::NOCONDITION;
};

// An equivalency of nodes or resources (daemon names of objects defined already; "x@node"
// names the fixed resource x on node, made of class VEK.Test when no tree has it); a
// member of its group when `member`, else only a supporter that relationships name.
struct EquivalencyConfig {
  EquivalencyConfig(std::string name_, std::vector<std::string> members_, bool member_ = false)
      : name(std::move(name_)), members(std::move(members_)), member(member_) {}

  std::string name;
  std::vector<std::string> members;
  bool member = false;
  std::uint32_t selectionPolicy = 0;
  std::string className = "VEK.Equivalency";
};

struct GroupConfig {
  GroupConfig(std::string name_, std::uint32_t nominalState_ = 2, std::vector<ResourceConfig> resources_ = {})
      : name(std::move(name_)), nominalState(nominalState_), resources(std::move(resources_)) {}

  std::string name;
  std::uint32_t nominalState = 2;  // 1 online, 2 offline
  std::vector<ResourceConfig> resources;
  std::vector<EquivalencyConfig> equivalencies;  // member ones follow the resources among the members
  std::vector<GroupConfig> groups;  // nested groups, after those among the members
  std::vector<RelationshipConfig> relationships;  // of this group and its members
  // Fixed resources of no group that its equivalencies and relationships name, such as
  // network interfaces; each reports `state` when it is made.
  std::vector<ResourceConfig> outside;
  std::vector<std::string> allowedNodes;        // empty: every defined node
  std::vector<std::string> excludedNodes;
  std::uint32_t memberLocation = 0;  // 1 collocated, 2 anti-collocated, 3 affinity, 4 anti-affinity
  std::uint32_t priority = 0;
  bool mandatory = true;
  std::string className = "VEK.ResourceGroup";
};

inline ResourceConfig fixed(std::string name, std::string node) {
  return {std::move(name), ResourceType::Fixed, {std::move(node)}};
}
// A network interface: a fixed resource that cannot be controlled, reporting `state`.
inline ResourceConfig interface(std::string name, std::string node, wqt_opstate_t state = WQT_OPSTATE_ONLINE) {
  ResourceConfig made{std::move(name), ResourceType::Fixed, {std::move(node)}};
  made.controllable = false;
  made.state = state;
  return made;
}
inline ResourceConfig floating(std::string name, std::vector<std::string> nodes) {
  return {std::move(name), ResourceType::Floating, std::move(nodes)};
}

}  // namespace bridge_replay
