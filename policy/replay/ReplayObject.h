#pragma once
// The replay's stand-in for one daemon model object that the engine knows: its kind, names,
// the attributes the bridge reads and the state it last reported. Its address is the daemon
// object pointer written into the engine as "config/pointer".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/States.h"
#include "policy/replay/ReplayTypes.h"
#include "policy/replay/TreeConfig.h"

namespace bridge_replay {

struct ReplayObject {
  enum class Kind { Node, Group, Fixed, Floating, Concurrent, Equivalency };

  struct Relationship {
    Relation kind = Relation::NONE;
    Condition condition = Condition::NOCONDITION;
    std::vector<ReplayObject *> supporters;
  };

  Kind kind = Kind::Fixed;
  std::string name;
  std::string className;
  std::string node;                   // fixed resources: the node's daemon name
  std::vector<std::string> nodeList;  // groups: allowed nodes (empty: all); floating, concurrent: node list
  // Groups: resources, equivalencies, groups; floating, concurrent: constituents; equivalencies: members.
  std::vector<ReplayObject *> members;
  std::vector<Relationship> relationships;
  std::vector<std::string> excludedNodes;
  std::uint32_t selectionPolicy = 0;  // equivalencies
  bool mandatory = true;
  bool controllable = true;
  std::uint32_t nominalState = 2;
  std::uint32_t memberLocation = 0;
  std::uint32_t priority = 0;
  wqt_opstate_t state = WQT_OPSTATE_UNKNOWN;
  NodeState nodeState = NODE_UNKNOWN;
  bool excluded = false;
  zv_movestate_t moveState = ZV_MOVESTATE_NONE;
  RBOQStatus opQuorumState = RBOQ_UNKNOWN;
  std::vector<Request> newRequests;
  std::vector<Subscription> subscriptions;
  bool inUse = false;
  std::string engineName;
  std::string pointer;  // "%p" of this object

  bool isAggregate() const { return kind == Kind::Floating || kind == Kind::Concurrent; }
  // An object of that kind and names, everything else at its default.
  static ReplayObject named(Kind kind, std::string name, std::string className, std::string node) {
    ReplayObject made;
    made.kind = kind;
    made.name = std::move(name);
    made.className = std::move(className);
    made.node = std::move(node);
    return made;
  }
};

}  // namespace bridge_replay
