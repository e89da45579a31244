// The configuration pass: the daemon's trees and nodes made into engine resources, their
// variables, agent and trigger links, memberships and relationships.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "policy/replay/BridgeReplay.h"

namespace bridge_replay {
namespace {

using Kind = ReplayObject::Kind;

// Indexed by a node's block number. With 32 bits in each word the four variables cover blocks 0 to
// 3.
const char *const cv_maskNames[4] = {"node/mask_0", "node/mask_1", "node/mask_2", "node/mask_3"};

std::string hexText(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

// A fixed resource's settings; the state it reports is kept once it reported one.
void takeSettings(ReplayObject &object, const ResourceConfig &config) {
  object.mandatory = config.mandatory;
  object.controllable = config.controllable;
  if (object.kind == Kind::Fixed && object.state == WQT_OPSTATE_UNKNOWN) object.state = config.state;
}

}  // namespace

// Builds the name under which the engine knows an object: "ip" of class "C" gives "ip/Float/C"
// when floating and "ip/Fixed/C/n1" when fixed on n1. The words are indexed by Kind and must stay
// in the order of that enumeration.
std::string BridgeReplay::makeEngineName(const ReplayObject &object) const {
  static const char *const words[] = {"Node", "ResGroup", "Fixed", "Float", "Concurrent", "Equivalency"};
  std::string name = object.name + "/" + words[static_cast<int>(object.kind)] + "/" + object.className;
  if (object.kind == Kind::Fixed) name += "/" + object.node;
  // A fixed resource's name may have 252 characters and the others' 253; one character more and
  // the placeholder text takes the name's place.
  return name.size() > (object.kind == Kind::Fixed ? 252u : 253u) ? "(to long)" : name;
}

// Returns the object for this identity and makes it at first mention. An object known before comes
// back with its settings, state and lists intact, so callers that redefine it must reset what they
// fill.
ReplayObject &BridgeReplay::modelObject(Kind kind, const std::string &name, const std::string &className,
                                        const std::string &node) {
  ReplayObject probe = ReplayObject::named(kind, name, className, node);
  probe.engineName = makeEngineName(probe);
  ReplayObject &made = iv_index.add(std::move(probe));
  // A pointer text is given once, right after creation, so its presence marks an object from an
  // earlier call.
  if (!made.pointer.empty()) return made;
  char pointer[32];
  // The text is the object's own address, and makeResource writes it to the engine. The index must
  // therefore keep its objects where they are.
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void *>(&made));
  iv_index.setPointer(made, pointer);
  return made;
}

// Looks through the slots first and then the index, so a node is also found while defineNode is
// still creating it and it has no slot yet. Returns null for an unknown name.
ReplayObject *BridgeReplay::nodeObject(const std::string &name) const {
  for (ReplayObject *slot : iv_nodeSlots)
    if (slot != nullptr && slot->name == name) return slot;
  return iv_index.node(name);
}

std::vector<ReplayObject *> BridgeReplay::definedNodes() const {
  std::vector<ReplayObject *> nodes;
  for (ReplayObject *slot : iv_nodeSlots)
    if (slot != nullptr) nodes.push_back(slot);
  return nodes;
}

// Brings a group and everything below it into the model without touching the engine. Relationships
// and equivalency members are left to defineRelationships, as they may name objects of a tree not
// defined yet.
ReplayObject &BridgeReplay::defineGroup(const GroupConfig &config) {
  ReplayObject &group = modelObject(Kind::Group, config.name, config.className, "");
  group.nominalState = config.nominalState;
  group.memberLocation = config.memberLocation;
  group.priority = config.priority;
  group.mandatory = config.mandatory;
  group.nodeList = config.allowedNodes;
  group.excludedNodes = config.excludedNodes;
  // The group may be the same object as at the last synchronisation; without clearing, its members
  // would be listed twice.
  group.members.clear();
  group.relationships.clear();
  // These resources are made so that relationships can name them, but they don't become members of
  // the group. They are tied to exactly one node because their engine name contains it.
  for (const ResourceConfig &resource : config.outside) {
    if (resource.type != ResourceType::Fixed || resource.nodes.size() != 1)
      throw std::runtime_error("resource " + resource.name + " outside a group must be fixed on one node");
    takeSettings(modelObject(Kind::Fixed, resource.name, resource.className, resource.nodes.front()), resource);
  }
  for (const ResourceConfig &resource : config.resources) {
    if (resource.type == ResourceType::Fixed && resource.nodes.size() != 1)
      throw std::runtime_error("fixed resource " + resource.name + " needs exactly one node");
    const Kind kind = resource.type == ResourceType::Fixed      ? Kind::Fixed
                      : resource.type == ResourceType::Floating ? Kind::Floating
                                                                : Kind::Concurrent;
    ReplayObject &member =
        modelObject(kind, resource.name, resource.className, kind == Kind::Fixed ? resource.nodes.front() : "");
    takeSettings(member, resource);
    member.relationships.clear();
    member.members.clear();
    // A floating or concurrent resource gets one fixed constituent per node, with the same name
    // and class. "ip" on n1 and n2 thus makes three objects: the selector and the fixed "ip" on
    // either node.
    if (kind != Kind::Fixed) {
      member.nodeList = resource.nodes;
      for (const std::string &node : resource.nodes) {
        ReplayObject &constituent = modelObject(Kind::Fixed, resource.name, resource.className, node);
        takeSettings(constituent, resource);
        member.members.push_back(&constituent);
      }
    }
    group.members.push_back(&member);
  }
  for (const EquivalencyConfig &equivalency : config.equivalencies) {
    ReplayObject &made = modelObject(Kind::Equivalency, equivalency.name, equivalency.className, "");
    made.selectionPolicy = equivalency.selectionPolicy;
    // The equivalency exists in the model either way; the flag decides whether the group contains
    // it or relationships merely refer to it.
    if (equivalency.member) group.members.push_back(&made);
  }
  // Nested groups are defined recursively and come after the resources and equivalencies in the
  // member order.
  for (const GroupConfig &nested : config.groups) group.members.push_back(&defineGroup(nested));
  return group;
}

// Runs after defineGroup has handled all trees, so that names can refer from one tree to another.
void BridgeReplay::defineRelationships(const GroupConfig &config) {
  for (const EquivalencyConfig &equivalency : config.equivalencies) {
    ReplayObject &made = object(equivalency.name);
    made.members.clear();
    for (const std::string &member : equivalency.members) {
      // A fixed resource of no group, such as a network interface, is made on first mention.
      const std::size_t at = member.find('@');
      if (findObject(member) == nullptr && at != std::string::npos)
        modelObject(Kind::Fixed, member.substr(0, at), "VEK.Test", member.substr(at + 1));
      made.members.push_back(&object(member));
    }
  }
  for (const RelationshipConfig &rel : config.relationships) {
    ReplayObject::Relationship made{rel.kind, rel.condition, {}};
    for (const std::string &supporter : rel.supporters) made.supporters.push_back(&object(supporter));
    // Appends to the source's list. For groups and their members defineGroup has emptied that list
    // beforehand.
    object(rel.source).relationships.push_back(made);
  }
  for (const GroupConfig &nested : config.groups) defineRelationships(nested);
}

KarvRc BridgeReplay::syncTrees(const std::vector<GroupConfig> &trees) {
  startCommand(__func__, false);
  std::vector<ReplayObject *> roots;
  for (const GroupConfig &tree : trees) roots.push_back(&defineGroup(tree));
  // A second loop on purpose: a relationship in the first tree may name a supporter that the last
  // tree defines.
  for (const GroupConfig &tree : trees) defineRelationships(tree);
  // deleteTree of the trees no longer given, defineTree (new ones in front) of the others.
  std::erase_if(iv_configChain, [&](const Configuration &entry) {
    const bool gone = std::find(roots.begin(), roots.end(), entry.root) == roots.end();
    // A root that never reached the engine simply loses its mark; a committed one keeps it
    // although its entry goes.
    if (gone && !entry.committed) entry.root->inUse = false;
    return gone;
  });
  for (ReplayObject *root : roots)
    if (std::none_of(iv_configChain.begin(), iv_configChain.end(),
                     [&](const Configuration &entry) { return entry.root == root; })) {
      // Inserting in front reverses new trees: given A and B, the chain becomes B, A, and
      // syncConfig makes them in that order. The false says that the engine doesn't have the tree
      // yet.
      iv_configChain.insert(iv_configChain.begin(), {root, false});
      root->inUse = true;
    }
  // Set even when the list of roots is unchanged, since settings or members below them may have
  // changed.
  iv_fConfigSyncNeeded = true;
  syncConfig();
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  return iv_rc;
}

// Runs one configuration pass over the chain, or does nothing if no change is pending. Commands
// that depend on the trees, such as the locks, call it first.
void BridgeReplay::syncConfig() {
  if (!iv_fConfigSyncNeeded) return;
  // Cleared before the work starts, because makeResource can reach lockResource through a pending
  // lock request, and that calls syncConfig again. The inner call then returns at once instead of
  // starting a pass within the pass.
  iv_fConfigSyncNeeded = false;
  if (note("Zel_Ins_Update_Configuration", "TOLVA Resources",
           iv_pKarve->Zel_Ins_Update_Configuration("TOLVA Resources", 2)) != 0) {
    setRc(RC_OH_NO);
    return;
  }
  // The new number makes all resources of earlier passes count as not yet made. It has to change
  // before the first makeResource.
  ++iv_configToken;
  for (Configuration &entry : iv_configChain) {
    // A failure stops the trees that follow, but the configuration opened above is still completed
    // below.
    if (iv_rc != RC_OK) break;
    makeResource(*entry.root, cv_allNodes);
    entry.committed = true;
  }
  if (note("Zel_Ins_Complete_Configuration", "TOLVA Resources", iv_pKarve->Zel_Ins_Complete_Configuration()) != 0)
    setRc(RC_OH_NO);
}

// Collects the nodes' bits in the four words. Nodes in slots 1 and 34 give {1, 2, 0, 0}, and an
// empty list gives four zeros. A node unknown to the model or the engine is an error, not a gap in
// the mask.
void BridgeReplay::calculateNodeMask(const std::vector<std::string> &nodes, Mask mask) {
  for (int i = 0; i < 4; ++i) mask[i] = 0;
  for (const std::string &name : nodes) {
    if (iv_rc != RC_OK) return;
    ReplayObject *node = nodeObject(name);
    ZelResource *engine = node != nullptr ? iv_pKarve->findResource(node->engineName.c_str()) : nullptr;
    if (engine == nullptr) {
      setRc(RC_OH_NO);
      return;
    }
    const std::uint32_t block = engine->getVarInt("node/block");
    // block is used as an index into four words, so a larger value is refused before it can write
    // past the array.
    if (block > 3) {
      setRc(RC_OH_NO);
      return;
    }
    mask[block] |= engine->getVarInt("node/bit");
  }
}

// Creates or refreshes one engine resource and then, recursively, its members and the supporters
// of its relationships. It can be reached several times in a pass, once per container or
// relationship; each visit may narrow the allowed nodes further, and a visit that changes nothing
// returns early. parentMask holds the nodes the container allows. Failures show in iv_rc alone.
void BridgeReplay::makeResource(ReplayObject &res, const Mask parentMask) {
  const int cleared = clearSelection();
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  const std::string &name = res.engineName;
  std::vector<const char *> roles = {"ClusterManager"};
  std::uint32_t mask[4] = {0, 0, 0, 0};
  std::vector<std::string> nodeList;
  bool hasNodeList = true;
  long nature = 1;
  const char *natureText = "Fixed";
  switch (res.kind) {
    case Kind::Group:
      roles = {"CMObserver"};
      nature = 8;
      natureText = "Resource Group";
      // An empty list of allowed nodes means all nodes that have a slot at this moment.
      if (res.nodeList.empty())
        for (ReplayObject *node : definedNodes()) nodeList.push_back(node->name);
      else
        nodeList = res.nodeList;
      break;
    case Kind::Floating:
    case Kind::Concurrent:
      nature = res.kind == Kind::Floating ? 2 : 4;
      natureText = res.kind == Kind::Floating ? "Floating Selector" : "Concurrent Selector";
      nodeList = res.nodeList;
      break;
    case Kind::Fixed:
      if (res.node.empty()) {
        setRc(RC_SNO);
        return;
      }
      nodeList = {res.node};
      break;
    case Kind::Equivalency:
      nature = 16;
      natureText = "Equivalency Selector";
      hasNodeList = false;
      // An equivalency has no nodes of its own. The full mask lets its members keep their own
      // nodes when the mask is passed down to them.
      for (std::uint32_t &word : mask) word = 0xFFFFFFFF;
      break;
    case Kind::Node:
      roles = {"ClusterManager", "CMObserver"};
      nature = 32;
      natureText = "Node";
      hasNodeList = false;
      break;
  }
  res.inUse = true;
  ZelResource *engine = iv_pKarve->findResource(name.c_str());
  // Has to be noted before the create call, which is made for existing resources too.
  const bool isNew = engine == nullptr;
  bool changed = false;
  bool disallowed = false;
  if (res.kind != Kind::Node && hasNodeList) {
    calculateNodeMask(nodeList, mask);
    if (iv_rc != RC_OK) return;
    // A resource may run just where its container may.
    for (int i = 0; i < 4; ++i) mask[i] &= parentMask[i];
    // On a further visit in the same pass the stored masks are intersected as well: stored 7 with
    // a new 6 gives 6 and counts as a change, while another 7 then still gives 6 and changes
    // nothing. Masks of an earlier pass are ignored, so a resource can regain nodes when the
    // configuration widens.
    if (!isNew && engine->getVarInt("config/token") == static_cast<std::uint32_t>(iv_configToken))
      for (int i = 0; i < 4; ++i) {
        const std::uint32_t stored = engine->getVarInt(cv_maskNames[i]);
        mask[i] &= stored;
        if (mask[i] != stored) changed = true;
      }
    // No node is left in any of the four words. The resource is still created, but marked as
    // disallowed.
    disallowed = mask[0] == 0 && mask[1] == 0 && mask[2] == 0 && mask[3] == 0;
  }
  const int created = res.kind == Kind::Group
                          ? note("Zel_Ins_Create_Group", name, iv_pKarve->Zel_Ins_Create_Group("Tolva", name.c_str()))
                          : note("Zel_Ins_Create_Resource", name, iv_pKarve->Zel_Ins_Create_Resource(name.c_str()));
  if (created != 0) {
    setRc(RC_OH_NO);
    return;
  }
  if (isNew) {
    engine = iv_pKarve->findResource(name.c_str());
    if (engine == nullptr) {
      setRc(RC_OH_NO);
      return;
    }
    // The start states are written for new resources alone, so that a refresh doesn't reset what
    // the engine has observed meanwhile.
    engine->setVar("status/reported", 1, "Unknown at Config load");
    engine->setVar("status/observed", 1, "Unknown at Config load");
    engine->setVar("status/automation", 4, "Unknown at Config load");
    engine->setVar("resource/disallowed", disallowed ? 1 : 0,
                   disallowed ? "Disallowed at Config load" : "Allowed at Config load");
  } else {
    if (disallowed) engine->setVar("resource/disallowed", 1, "Disallowed at Refresh");
    // This return ends the recursion. The token is stored below before members and supporters are
    // visited, so resources that refer to each other in a circle are found done on the second
    // visit.
    if (!changed && engine->getVarInt("config/token") == static_cast<std::uint32_t>(iv_configToken)) return;
    if (!disallowed) engine->setVar("resource/disallowed", 0, "Allowed at Refresh");
    selectResource(res);
    if (iv_rc != RC_OK) return;
  }
  // The token must be written ahead of the recursion further down; the early return above and
  // makeResourceMember both rely on it.
  engine->setVar("config/token", iv_configToken, hexText(iv_configToken).c_str());
  engine->setVar("config/pointer", 0, res.pointer.c_str());
  // A later visit in this pass reads these words back and narrows them.
  for (int i = 0; i < 4; ++i) engine->setVarInt(cv_maskNames[i], mask[i]);
  engine->setVar("resource/nature", nature, natureText);

  const int agentCleared = note("Zel_Ins_Clear_Agent_Selection", "", iv_pKarve->Zel_Ins_Clear_Agent_Selection());
  if (agentCleared != 0 && agentCleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  // Linking takes no agent name, so the agent has to be selected first. The agent selection is
  // separate from the resource selection, which still holds this resource.
  if (note("Zel_Ins_Select_Agent", cv_szAgent, iv_pKarve->Zel_Ins_Select_Agent(cv_szAgent)) != 0) {
    setRc(RC_OH_NO);
    return;
  }
  // The array points into roles, which lives until the end of the method. Nodes pass two roles,
  // groups and the other kinds one.
  Zel_String_Array roleArray{static_cast<Zel_Int>(roles.size()), roles.data()};
  if (note("Zel_Ins_Link_To_Agent", roles.front(), iv_pKarve->Zel_Ins_Link_To_Agent(&roleArray)) != 0) {
    setRc(RC_OH_NO);
    return;
  }
  const char *triggers[] = {"TolvaBase"};
  Zel_String_Array triggerArray{1, triggers};
  if (note("Zel_Ins_Link_To_Trigger", "TolvaBase", iv_pKarve->Zel_Ins_Link_To_Trigger(&triggerArray)) != 0) {
    setRc(RC_OH_NO);
    return;
  }
  // A fixed resource is tied to its node by "RunsOn" instead of to the cluster directly.
  if (res.kind != Kind::Fixed && addRelationship("InCluster", "Cluster") != 0) {
    setRc(RC_OH_NO);
    return;
  }
  switch (res.kind) {
    case Kind::Fixed: {
      ReplayObject *node = nodeObject(res.node);
      if (addRelationship("RunsOn", node != nullptr ? node->engineName : res.node) != 0) {
        setRc(RC_OH_NO);
        return;
      }
      // The model's state is reported again at each refresh. For an unknown state the observed and
      // automation values are then set explicitly, because the start values above were written for
      // new resources only.
      reportResourceState(res, res.state);
      if (res.state == WQT_OPSTATE_UNKNOWN) {
        engine->setVar("status/observed", 1, "Unknown at Config load");
        engine->setVar("status/automation", 4, "Unknown at Config load");
      }
      // Null takes over the requests waiting on the object, which can be added now that the engine
      // has the resource.
      modifyAttrRequestsStep(res, nullptr);
      break;
    }
    case Kind::Floating:
    case Kind::Concurrent:
      setResOpQuorumStep(res, res.opQuorumState);
      setResHealthStateStep(res, WQT_HEALTHSTATE_UNDEFINED);
      reportMoveStateStep(res, res.moveState);
      modifyAttrRequestsStep(res, nullptr);
      break;
    case Kind::Equivalency:
      // false because a configuration is already open around this call.
      modifyAttrSubscriptionList(res, false);
      break;
    default:
      break;
  }
  updateResAttr(res, *engine);
  if (res.kind == Kind::Group) {
    // May add a request for the nominal state and so changes the selection; the steps after it
    // select the group themselves.
    updateRGAttr(res, *engine);
    if (iv_rc != RC_OK) {
      setRc(RC_OH_NO);
      return;
    }
    modifyAttrRGExcludeListStep(res);
    modifyAttrSubscriptionList(res, false);
    modifyAttrRequestsStep(res, nullptr);
  }
  if (res.kind == Kind::Node) {
    reportNodeStateStep(res, res.nodeState);
    engine->setVar("status/binding", 2, "Nodes are always bound");
    if (res.nodeState == NODE_UNKNOWN) {
      engine->setVar("status/observed", 1, "Unknown at Config load");
      engine->setVar("status/automation", 4, "Unknown at Config load");
    } else if (res.nodeState == NODE_GONE) {
      engine->setVar("status/observed", 2, "Gone at Config load");
      engine->setVar("status/automation", 2, "Gone at Config load");
    }
    // Taken from the model flag that actionNode keeps, so an exclusion by command survives a
    // refresh. The bit that suppresses the event is not carried over.
    engine->setVar("node/excluded", res.excluded ? 1 : 0,
                   res.excluded ? "Excluded at config refresh" : "Included at config refresh");
    engine->setVar("status/desired/default", 1, "Node Nominal State: Online");
  }
  if (res.kind == Kind::Group || res.kind == Kind::Equivalency) {
    int position = 1;
    // The members get this resource's own, already narrowed mask as their limit. Positions start
    // at 1, and the first failure ends the method.
    for (ReplayObject *member : res.members)
      if (iv_rc != RC_OK || !makeResourceMember(res, mask, *member, name, position++)) return;
  }
  if (res.isAggregate()) {
    int position = 1;
    // The outer loop runs over the node list, so its order sets the positions: with {n2, n1} the
    // constituent on n2 becomes "Selects/1" and the one on n1 "Selects/2".
    for (const std::string &node : nodeList)
      for (ReplayObject *constituent : res.members)
        if (iv_rc == RC_OK && constituent->node == node &&
            !makeResourceMember(res, mask, *constituent, name, position++))
          return;
  }
  if (res.kind == Kind::Node || res.kind == Kind::Equivalency || res.relationships.empty()) return;
  for (const ReplayObject::Relationship &rel : res.relationships) {
    if (iv_rc != RC_OK) break;
    // Supporters come last, when this resource is complete and carries the current token. Whatever
    // is not a group passes true and gets the bound form of the name.
    makeRelationship(rel, res, rel.kind, res.kind != Kind::Group);
  }
}

bool BridgeReplay::makeResourceMember(ReplayObject &container, const Mask mask, ReplayObject &member,
                                      const std::string &containerName, int position) {
  // Making the member changes the selection, which is why the container is selected again in the
  // branches below.
  makeResource(member, mask);
  ZelResource *engine = iv_pKarve->findResource(member.engineName.c_str());
  // A resource without the current token was not made in this pass and must not be linked.
  if (engine != nullptr && engine->getVarInt("config/token") != static_cast<std::uint32_t>(iv_configToken))
    engine = nullptr;
  if (engine == nullptr) return true;  // skipped for its node constraints
  int failed = 0;
  // Three ways to attach: a resource or equivalency in a group gets "bind/HasMember", a group in a
  // group is added through the group member call, and what an equivalency or a selector chooses
  // from gets "Selectable" plus a numbered "Selects".
  if (container.kind == Kind::Group && member.kind != Kind::Group && member.kind != Kind::Node) {
    const int cleared = clearSelection();
    if (cleared != 0 && cleared != 4) failed = cleared;
    if (failed == 0) failed = selectByName(containerName);
    if (failed == 0) failed = addRelationship("bind/HasMember", member.engineName);
  } else if (container.kind == Kind::Group) {
    const int cleared = note("Zel_Ins_Clear_Agent_Selection", "", iv_pKarve->Zel_Ins_Clear_Agent_Selection());
    if (cleared != 0 && cleared != 4) failed = cleared;
    // For nested groups the containing group is selected as an agent, not as a resource.
    if (failed == 0)
      failed = note("Zel_Ins_Select_Agent", containerName, iv_pKarve->Zel_Ins_Select_Agent(containerName.c_str()));
    if (failed == 0)
      failed = note("Zel_Ins_Add_Group_Member", member.engineName,
                    iv_pKarve->Zel_Ins_Add_Group_Member(member.engineName.c_str()));
  } else {
    const int cleared = clearSelection();
    if (cleared != 0 && cleared != 4) failed = cleared;
    if (failed == 0) failed = selectByName(containerName);
    if (failed == 0) failed = addRelationship("Selectable", member.engineName);
    if (failed == 0) failed = addRelationship("Selects/" + std::to_string(position), member.engineName);
  }
  if (failed != 0) {
    setRc(RC_OH_NO);
    return false;
  }
  return true;
}

void BridgeReplay::updateResAttr(ReplayObject &res, ZelResource &engine) {
  if (res.kind == Kind::Node) {
    engine.setVar("resource/mandatory", 1, "Nodes are always mandatory");
    engine.setVar("resource/controllable", 1, "Nodes are never controllable");
  } else {
    engine.setVar("resource/mandatory", res.mandatory ? 1 : 0, res.mandatory ? "Mandatory" : "Non-mandatory");
    // Written inverted: a controllable resource gets 0.
    engine.setVar("resource/controllable", res.controllable ? 0 : 1,
                  res.controllable ? "Controllable" : "Not controllable");
  }
  // An equivalency brings its own policy, a floating resource has 1 and the remaining kinds 0.
  const std::uint32_t policy = res.kind == Kind::Equivalency ? res.selectionPolicy : res.kind == Kind::Floating ? 1 : 0;
  engine.setVar("policy/selection", policy, "Selection policy set");
}

void BridgeReplay::updateRGAttr(ReplayObject &group, ZelResource &engine) {
  static const std::pair<long, const char *> constraints[] = {
      {0, "No constraint"}, {1, "Collocated"}, {8, "Anti-Collocated"}, {2, "Affinity"}, {4, "Anti-affinity"}};
  // memberLocation is an index here, not the engine's value: 2 yields 8 for anti-collocated and 3
  // yields 2 for affinity. Values above 4 count as no constraint.
  const auto &constraint = constraints[group.memberLocation <= 4 ? group.memberLocation : 0];
  engine.setVar("group/constraint", constraint.first, constraint.second);
  engine.setVar("group/priority", group.priority, "Priority");
  // Any nominal state but 1 and 2 sets the offline default without adding a request; 1 and 2 set
  // the default and also file a request.
  if (group.nominalState != 1 && group.nominalState != 2) {
    engine.setVar("status/desired/default", 2, "Nominal State: Offline");
    return;
  }
  const bool online = group.nominalState == 1;
  engine.setVar("status/desired/default", online ? 1 : 2, online ? "Nominal State: Online" : "Nominal State: Offline");
  const int cleared = clearSelection();
  if ((cleared != 0 && cleared != 4) || selectByName(group.engineName) != 0 ||
      addRequest("desiredStatus", "tolva", online ? "Nominal State: Online" : "Nominal State: Offline",
                 online ? 8 : 4, online ? 0x740000 : 0x720000, 256, {}) != 0)
    setRc(RC_OH_NO);
}

// Puts together prefix, word and condition: the bound form of STARTAFTER with condition 1 is
// "bind/StartsAfter/IfOnline". The prefix applies to the start, stop, dependency and force-down
// kinds; for the location kinds the bound and plain names are the same. A condition outside 1 to 4
// adds no suffix.
std::string BridgeReplay::makeRelName(bool isAgg, Relation kind, Condition condition) {
  static const char *const words[] = {"None",        "Collocated", "AntiCollocated", "Affinity",
                                      "AntiAffinity", "IsStartable", "StartsAfter",   "DependsOn",
                                      "DependsOn",   "StopsAfter", "ForceDown"};
  static const char *const suffixes[] = {"", "/IfOnline", "/IfOffline", "/IfNotOnline", "/IfNotOffline"};
  const bool bindKind = kind == Relation::STARTAFTER || kind == Relation::DEPENDSON ||
                        kind == Relation::DEPENDSONANY || kind == Relation::STOPSAFTER ||
                        kind == Relation::FORCEDOWN;
  std::string name = isAgg && bindKind ? "bind/" : "";
  name += words[static_cast<int>(kind)];
  const int c = static_cast<int>(condition);
  if (c >= 1 && c <= 4) name += suffixes[c];
  return name;
}

void BridgeReplay::makeRelationship(const ReplayObject::Relationship &rel, ReplayObject &res, Relation kind,
                                    bool isAgg) {
  // A full dependency is made of two relationships to the same supporters, "DependsOn" and
  // "Collocated", both with the same condition. The second is left out if the first failed.
  if (kind == Relation::DEPENDSON) {
    makeRelationship(rel, res, Relation::DEPENDSONANY, isAgg);
    if (iv_rc == RC_OK) makeRelationship(rel, res, Relation::COLLOCATE, isAgg);
    return;
  }
  const std::string plain = makeRelName(false, kind, rel.condition);
  const std::string bound = makeRelName(true, kind, rel.condition);
  for (ReplayObject *supporter : rel.supporters) {
    if (iv_rc != RC_OK) return;
    // The supporter may lie in another tree, so it is made here if this pass hasn't reached it
    // yet. All nodes are allowed, because a relationship doesn't limit where the supporter runs.
    makeResource(*supporter, cv_allNodes);
    // The plain name needs a group as source and a group, fixed resource or node as supporter;
    // other pairs take the bound name.
    const bool plainSupporter = supporter->kind == Kind::Group || supporter->kind == Kind::Fixed ||
                                supporter->kind == Kind::Node;
    const std::string &name = isAgg || !plainSupporter ? bound : plain;
    // Making the supporter has moved the selection, so the source is selected again before the
    // link.
    const int cleared = clearSelection();
    if ((cleared != 0 && cleared != 4) || selectByName(res.engineName) != 0 ||
        addRelationship(name, supporter->engineName) != 0)
      setRc(RC_OH_NO);
  }
}

// Relates the agent to the resource once per subscription. From a command, updateConfig is true:
// the old relationships are removed first and the configuration is opened and completed here.
// Within a pass it is false and the subscriptions are just added.
void BridgeReplay::modifyAttrSubscriptionList(ReplayObject &res, bool updateConfig) {
  if (engineOf(res) == nullptr) return;
  if (updateConfig && note("Zel_Ins_Update_Configuration", "TOLVA Resources",
                           iv_pKarve->Zel_Ins_Update_Configuration("TOLVA Resources", 1)) != 0) {
    setRc(RC_NOGO);
    return;
  }
  const int cleared = clearSelection();
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  // The agent is selected as a resource here, as it is the source of the relationships and the
  // subscribed resource their target.
  selectByName(cv_szAgent);
  // The facade's results of the removal, the relationships and the agent selection are not
  // examined, only the command's own result.
  if (updateConfig)
    note("Zel_Ins_Remove_Relationship", "SubscribeEvent",
         iv_pKarve->Zel_Ins_Remove_Relationship("SubscribeEvent", res.engineName.c_str(), 1));
  if (iv_rc == RC_SNO || iv_rc == RC_OH_NO) {
    setRc(RC_OH_NO);
    return;
  }
  if (!res.subscriptions.empty()) {
    // Handles the subscriptions whose filter bit 0 equals initial and tells whether there were
    // some. It also returns false after a failure, so callers must check iv_rc as well.
    auto relate = [&](bool initial) {
      bool any = false;
      for (const Subscription &subscription : res.subscriptions) {
        if (((subscription.filter & 1) != 0) != initial) continue;
        any = true;
        addRelationship("SubscribeEvent/" + subscription.consumer + "/" + std::to_string(subscription.family),
                        res.engineName);
        if (iv_rc != RC_OK) {
          setRc(RC_NOGO);
          return false;
        }
      }
      return any;
    };
    // Subscribers wanting the initial event come first. In a command the evaluation below runs
    // before the others are related, so the initial event is raised while only the former are
    // subscribed.
    const bool initial = relate(true);
    if (iv_rc != RC_OK) return;
    if (initial) {
      iv_pKarve->findResource(res.engineName.c_str())->setVar("resource/initial/event", 1, "Deliver Initial Event");
      if (updateConfig && evaluate() != 0) setRc(RC_OH_NO);
    }
    // The evaluation may have run in between, so the agent is selected again for the remaining
    // subscriptions.
    selectByName(cv_szAgent);
    if (iv_rc == RC_SNO || iv_rc == RC_OH_NO) {
      setRc(RC_OH_NO);
      return;
    }
    relate(false);
    if (iv_rc != RC_OK) return;
  }
  if (updateConfig && note("Zel_Ins_Complete_Configuration", "TOLVA Resources",
                           iv_pKarve->Zel_Ins_Complete_Configuration()) != 0)
    setRc(RC_OH_NO);
}

void BridgeReplay::modifyAttrRGExcludeListStep(ReplayObject &group) {
  if (iv_pKarve->findResource(group.engineName.c_str()) == nullptr) {
    setRc(RC_NOGO);
    return;
  }
  // As the daemon's group keeps them: only the nodes it knows.
  std::string text;
  long count = 0;
  // Unknown names are left out of both the text and the count: n1, x9, n2 with x9 unknown gives
  // count 2 and two engine names. The model's own list keeps all three, so x9 takes effect at a
  // later refresh once it is defined.
  for (const std::string &name : group.excludedNodes)
    if (ReplayObject *node = nodeObject(name)) {
      text += (text.empty() ? "" : " ") + node->engineName;
      ++count;
    }
  const int cleared = clearSelection();
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  if (selectByName(group.engineName) != 0) {
    setRc(RC_OH_NO);
    return;
  }
  // The variable is written even when no node remains, as count 0 with a null text, so that an
  // earlier list doesn't stay in force.
  iv_pKarve->findResource(group.engineName.c_str())
      ->setVar("resource/exclude/list", count, text.empty() ? nullptr : text.c_str());
}

}  // namespace bridge_replay
