// Daemon objects made into engine resources in the open configuration pass: their node
// masks, variables, agent and trigger links, members, constituents and relationships.
#include <cstdio>
#include <cstring>
#include <memory>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "engine/facade/Zel_KARVE.h"

namespace {

// The index is the mask word, which is also the "node/block" number of the nodes kept in it.
const char *const maskNames[4] = {"node/mask_0", "node/mask_1", "node/mask_2", "node/mask_3"};

// The calls that clear a selection count as successful with 0 or 4; the other engine calls here
// must return 0. Use this for the clearing calls only.
bool accepted(int result) { return result == 0 || result == 4; }

// What makeResource gathers for one kind of object.
struct Gathered {
  long nature = 0;
  const char *natureText = "";
  std::unique_ptr<ResList> nodes;        // for the mask; none: no node list
  std::unique_ptr<ResList> nodeOrder;    // floating and concurrent: the constituents' order
  std::unique_ptr<ResList> members;      // group and equivalency members, or constituents
  // The agent roles the resource is linked with, unless its kind replaces them in makeResource.
  std::vector<const char *> roles{"ClusterManager"};
  // Stays 0 for kinds that choose no policy and is stored as "policy/selection" by updateResAttr.
  uint32_t policy = 0;
  bool hasNodeList = false;
  bool isAgg = false;
};

}  // namespace

// Leaves res as the only selected resource, which the engine calls without a resource name then
// work on. There is no return value, so callers have to check my_rc afterwards.
void TOLVA_KARV::selectResource(ResBase *res) {
  if (const int cleared = my_karve->Zel_Ins_Clear_Resource_Selection(); !accepted(cleared)) {
    setRc(RC_OH_NO);
    log("SelectResource: Clear_Resource_Selection failed", static_cast<long>(cleared));
    return;
  }
  std::unique_ptr<char[]> name(getName(res));
  const char *names[] = {name.get()};
  const Zel_String_Array array{1, names};
  // TOO_LONG is the text getName delivers in place of a name, so it has to be caught before it is
  // used as one.
  if (std::strcmp(name.get(), TOO_LONG) == 0 || my_karve->Zel_Ins_Add_By_Name(&array) != 0) {
    setRc(RC_NOGO);
    log("SelectResource: Add_By_Name failed", res);
  }
}

// Takes over the list and deletes it on every path, so callers pass release() or a list they no
// longer need. A null list gives an all-zero mask. After an error the mask may be half filled;
// my_rc tells.
void TOLVA_KARV::calculateNodeMask(ResList *nodes, uint32_t mask[4]) {
  std::unique_ptr<ResList> owned(nodes);
  for (int i = 0; i < 4; ++i) mask[i] = 0;
  if (owned != nullptr)
    for (ResBase *node : *owned) {
      // An error already set before the call also stops the loop, leaving the mask at zero.
      if (my_rc != RC_OK) break;
      std::unique_ptr<char[]> name(getName(node));
      ZelResource *engine = my_karve->findResource(name.get());
      log("CalcNodeMask, Processing", node);
      if (engine == nullptr) {
        // The nodes must already exist in the engine, since their block and bit are read from
        // there.
        setRc(RC_OH_NO);
        log("Unable for find KARV resource for TOLVA node", node);
        return;
      }
      const uint32_t block = engine->getVarInt("node/block");
      const uint32_t bit = engine->getVarInt("node/bit");
      // Guards the array access below, as mask has only the words 0 to 3.
      if (block > 3) {
        setRc(RC_OH_NO);
        log("Node block retrieved from node is invalid", node);
        return;
      }
      // "node/bit" holds the bit's value, not its position: nodes with block 1 and bits 4 and 8
      // give mask[1] = 0xC.
      mask[block] |= bit;
      log("CalcNodeMask: Node Block", static_cast<long>(block));
      log("CalcNodeMask: Node Bit", static_cast<long>(bit));
    }
  for (int i = 0; i < 4; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "CalcNodeMask: Node Block[%d]", i);
    log(label, static_cast<long>(mask[i]));
  }
}

// Makes or refreshes the engine resource for res, then works through its members by way of
// makeResourceMember, which calls back here. parentMask is the container's node mask and can only
// narrow the nodes of res. Errors are reported through my_rc, which stays set and stops the loops
// of the callers further up.
void TOLVA_KARV::makeResource(ResBase *res, const uint32_t parentMask[4]) {
  auto fail = [&](KARV_RC rc, const char *message, long result, bool withResult) {
    setRc(rc);
    log("MakeResource, Processing", res);
    if (withResult)
      log(message, result);
    else
      log(message);
  };
  if (const int cleared = my_karve->Zel_Ins_Clear_Resource_Selection(); !accepted(cleared)) {
    fail(RC_OH_NO, "Clear_Resource_Selection failed", cleared, true);
    return;
  }
  log("MakeResource: Processing", res);
  std::unique_ptr<char[]> name(getName(res));
  // Skipped with a warning but without setting my_rc, so the remaining members of the container
  // are still made.
  if (std::strcmp(name.get(), TOO_LONG) == 0) {
    eventlog("WARNING: Engine name too long, object not made", res->getName(true));
    return;
  }
  const ResKind kind = whatIs(res);
  const ResAttr_t attr = res->getAttr();
  Gathered gathered;
  // Collects what differs between the kinds, so that the steps after the switch can be shared. The
  // lists fetched here belong to gathered and are freed on each return.
  switch (kind) {
    case RESGROUP: {
      auto *group = static_cast<RG *>(res);
      gathered.nature = 8;
      gathered.natureText = "Resource Group";
      gathered.nodes.reset(group->getAllowedNodes());
      gathered.hasNodeList = true;
      gathered.members.reset(group->getMembers());
      gathered.roles = {"CMObserver"};
      break;
    }
    case EQUIVALENCY:
      gathered.nature = 16;
      gathered.natureText = "Equivalency Selector";
      gathered.members.reset(res->getMembers());
      gathered.policy = static_cast<uint32_t>(static_cast<Equivalency *>(res)->getPolicy());
      gathered.isAgg = true;
      break;
    case FLOATING_RESOURCE:
    case CONCURRENT_RESOURCE: {
      auto *aggregate = static_cast<Resource *>(res);
      gathered.nature = kind == FLOATING_RESOURCE ? 2 : 4;
      gathered.natureText = kind == FLOATING_RESOURCE ? "Floating Selector" : "Concurrent Selector";
      gathered.nodes.reset(aggregate->getNodeList());
      // The list is fetched a second time because calculateNodeMask consumes the first one, while
      // the constituents are put in order only near the end.
      gathered.nodeOrder.reset(aggregate->getNodeList());
      gathered.hasNodeList = true;
      gathered.members.reset(aggregate->getConstituents());
      gathered.policy = kind == FLOATING_RESOURCE ? 1 : 0;
      gathered.isAgg = true;
      break;
    }
    case FIXED_RESOURCE: {
      Node *node = static_cast<Resource *>(res)->getNode();
      // Checked here because the node goes into the list below and is used again for the RunsOn
      // relationship.
      if (node == nullptr) {
        fail(RC_SNO, "Fixed resource without a node", 0, false);
        return;
      }
      gathered.nature = 1;
      gathered.natureText = "Fixed";
      gathered.nodes = std::make_unique<ResList>();
      gathered.nodes->push_back(node);
      gathered.hasNodeList = true;
      gathered.isAgg = true;
      break;
    }
    case NODE:
      gathered.nature = 32;
      gathered.natureText = "Node";
      gathered.roles = {"ClusterManager", "CMObserver"};
      break;
    default:
      fail(RC_SNO, "Unknown resource type", 0, false);
      return;
  }
  const std::string pointer = holdObject(res);

  ZelResource *engine = my_karve->findResource(name.get());
  const bool isNew = engine == nullptr;
  uint32_t mask[4] = {0, 0, 0, 0};
  // An equivalency has no node list of its own and ignores parentMask. With all bits set, its
  // members are limited by their own nodes alone.
  if (kind == EQUIVALENCY)
    for (uint32_t &word : mask) word = 0xFFFFFFFF;
  bool changed = false;
  bool disallowed = false;
  if (kind != NODE && gathered.hasNodeList) {
    // release() hands the list over, so it is not freed twice.
    calculateNodeMask(gathered.nodes.release(), mask);
    if (my_rc != RC_OK) return;
    // Keeps a member within its container's nodes: own nodes 0x7 under a parent with 0x3 leave
    // 0x3.
    for (int i = 0; i < 4; ++i) mask[i] &= parentMask[i];
    // An equal token means the resource was already made in this pass, perhaps through another
    // container. The masks are then intersected: stored 0x3 and now 0x6 leave 0x2, which counts as
    // changed. Within a pass a mask can only shrink; a new pass starts afresh.
    if (!isNew && engine->getVarInt("config/token") == static_cast<uint32_t>(config_token)) {
      for (int i = 0; i < 4; ++i) {
        const uint32_t stored = engine->getVarInt(maskNames[i]);
        mask[i] &= stored;
        if (mask[i] != stored) changed = true;
      }
      log("MakeResource - reprocessing:", res);
      log(changed ? "MakeResource: Node mask changed!" : "MakeResource: Node mask unchanged.");
    }
    // A resource without nodes is still created and linked, but marked as disallowed further down.
    if ((mask[0] | mask[1] | mask[2] | mask[3]) == 0) {
      log("MakeResource, Processing", res);
      log("Disallowed - No nodes available!");
      if (attr.Mandatory) eventlog("WARNING: Mandatory member skipped - no nodes available", name.get());
      disallowed = true;
    }
  } else if (kind != NODE && kind != EQUIVALENCY) {
    log("MakeResource, Processing", res);
    eventlog("WARNING: Resource has no node list defined", name.get());
  }

  // Called for existing resources as well, so a refresh takes the same way as a first load.
  const int created = kind == RESGROUP ? my_karve->Zel_Ins_Create_Group("Tolva", name.get())
                                       : my_karve->Zel_Ins_Create_Resource(name.get());
  if (created != 0) {
    fail(RC_OH_NO,
         kind == RESGROUP ? "Unable to (re)create KARV group for TOLVA resource"
                          : "Unable to (re)create KARV resource for TOLVA resource",
         created, true);
    return;
  }
  if (isNew) {
    // The first lookup found nothing, so the pointer has to be fetched again after the creation.
    engine = my_karve->findResource(name.get());
    if (engine == nullptr) {
      fail(RC_OH_NO, "Still unable to find KARV resource for TOLVA resource", 0, false);
      return;
    }
    engine->setVar("status/reported", 1, "Unknown at Config load");
    engine->setVar("status/observed", 1, "Unknown at Config load");
    engine->setVar("status/automation", 4, "Unknown at Config load");
    engine->setVar("resource/disallowed", disallowed ? 1 : 0,
                   disallowed ? "Disallowed at Config load" : "Allowed at Config load");
  } else {
    if (disallowed) engine->setVar("resource/disallowed", 1, "Disallowed at Refresh");
    // Nothing is left to do for a resource met again with the same mask. This also ends the
    // recursion when containers lead back to each other, because the token is stored before the
    // members are processed. A changed mask goes on, as the members must be narrowed too.
    if (!changed && engine->getVarInt("config/token") == static_cast<uint32_t>(config_token)) {
      log("MakeResource, Reprocessing", res);
      log("Previously processed on this pass");
      return;
    }
    // Cannot undo a mark made earlier in this pass: a stored mask of zero stays zero when
    // intersected, so the resource is disallowed again.
    if (!disallowed) engine->setVar("resource/disallowed", 0, "Allowed at Refresh");
    // The calls below that link agents, triggers and relationships take no resource name, so the
    // selection must be on this resource.
    selectResource(res);
    if (my_rc != RC_OK) {
      log("MakeResource, Reprocessing", res);
      log("SelectResource failed");
      return;
    }
  }
  char token[24];
  std::snprintf(token, sizeof token, "%lx", config_token);
  // From here on the resource counts as processed in this pass, for the checks above and for the
  // one in makeResourceMember.
  engine->setVar("config/token", config_token, token);
  engine->setVar("config/pointer", 0, pointer.c_str());
  // Stored for the next visit in the same pass, which intersects its own mask with these words.
  for (int i = 0; i < 4; ++i) engine->setVarInt(maskNames[i], mask[i]);
  engine->setVar("resource/nature", gathered.nature, gathered.natureText);

  // Cleared first, so that the roles are linked to the one agent selected next and not to one left
  // over from a previous member.
  if (const int cleared = my_karve->Zel_Ins_Clear_Agent_Selection(); !accepted(cleared)) {
    fail(RC_OH_NO, "Clear_Agent_Selection for TOLVA Agent failed", cleared, true);
    return;
  }
  if (const int selected = my_karve->Zel_Ins_Select_Agent(AGENT_NAME); selected != 0) {
    fail(RC_OH_NO, "Select_Agent for TOLVA Agent failed", selected, true);
    return;
  }
  const Zel_String_Array roles{static_cast<Zel_Int>(gathered.roles.size()), gathered.roles.data()};
  if (const int linked = my_karve->Zel_Ins_Link_To_Agent(&roles); linked != 0) {
    fail(RC_OH_NO, "Link_To_Agent failed", linked, true);
    return;
  }
  const char *trigger[] = {"TolvaBase"};
  const Zel_String_Array triggers{1, trigger};
  if (const int linked = my_karve->Zel_Ins_Link_To_Trigger(&triggers); linked != 0) {
    fail(RC_OH_NO, "Link_To_Trigger failed", linked, true);
    return;
  }
  // A fixed resource is tied to its node by RunsOn below instead of to the cluster.
  if (kind != FIXED_RESOURCE)
    if (const int added = my_karve->Zel_Ins_Add_Relationship("InCluster", "Cluster"); added != 0) {
      fail(RC_OH_NO, "Add_Relationship failed", added, true);
      return;
    }
  switch (kind) {
    case FIXED_RESOURCE: {
      auto *resource = static_cast<Resource *>(res);
      std::unique_ptr<char[]> nodeName(getName(resource->getNode()));
      if (const int added = my_karve->Zel_Ins_Add_Relationship("RunsOn", nodeName.get()); added != 0) {
        fail(RC_OH_NO, "Add_Relationship failed", added, true);
        return;
      }
      const wqt_opstate_t state = resource->getState(false);
      reportStateStep(res, state);
      // Written out here because an existing resource does not pass through the defaults that a
      // new one gets above.
      if (state == WQT_OPSTATE_UNKNOWN) {
        engine->setVar("status/observed", 1, "Unknown at Config load");
        engine->setVar("status/automation", 4, "Unknown at Config load");
      }
      if (res->isValid()) modifyAttrRequests(res, nullptr);
      break;
    }
    case FLOATING_RESOURCE:
    case CONCURRENT_RESOURCE: {
      auto *aggregate = static_cast<Resource *>(res);
      setResOpQuorumStep(res, static_cast<RBOQStatus>(aggregate->getOpQuorumState()));
      setResHealthStateStep(res, WQT_HEALTHSTATE_UNDEFINED);
      reportMoveStateStep(res, aggregate->getMoveState());
      if (res->isValid()) modifyAttrRequests(res, nullptr);
      break;
    }
    default:
      break;
  }
  if (kind == EQUIVALENCY && res->isValid()) modifyAttrSubscriptionList(res, false);
  updateResAttr(kind, engine, attr, gathered.policy);
  if (kind == RESGROUP) {
    auto *group = static_cast<RG *>(res);
    // Selects the group anew for its request, so the resource selection afterwards is the group's.
    const KARV_RC updated = updateRGAttr(engine, group->getAttr(), name.get());
    if (updated != RC_OK) {
      fail(RC_OH_NO, "UpdateRGAttr failed", updated, true);
      return;
    }
    if (group->isValid()) {
      modifyAttrRGExcludeList(res);
      modifyAttrSubscriptionList(res, false);
      modifyAttrRequests(res, nullptr);
    }
  }
  if (kind == NODE) {
    auto *node = static_cast<Node *>(res);
    const node_state_t state = node->getState();
    reportNodeStateStep(node, state);
    engine->setVar("status/binding", 2, "Nodes are always bound");
    // As with fixed resources, a refreshed node has not had the defaults of a new one, so unknown
    // and gone are written explicitly.
    if (state == NODE_UNKNOWN) {
      engine->setVar("status/observed", 1, "Unknown at Config load");
      engine->setVar("status/automation", 4, "Unknown at Config load");
    } else if (state == NODE_GONE) {
      engine->setVar("status/observed", 2, "Gone at Config load");
      engine->setVar("status/automation", 2, "Gone at Config load");
    }
    const bool excluded = node->checkExcluded(false);
    engine->setVar("node/excluded", excluded ? 1 : 0, excluded ? "Excluded at config refresh" : "Included at config refresh");
    engine->setVar("status/desired/default", 1, "Node Nominal State: Online");
    log("MakeResource: Node nominal state: Online");
  }
  // The members get this container's mask as their parentMask, so a group's node limits carry down
  // through nested groups.
  if ((kind == RESGROUP || kind == EQUIVALENCY) && gathered.members != nullptr) {
    int position = 1;
    for (ResBase *member : *gathered.members) {
      if (my_rc != RC_OK) break;
      // The position advances even when a member is skipped: if the second of three is left out,
      // an equivalency has Selects/1 and Selects/3. A false result ends the whole call,
      // relationships included.
      if (!makeResourceMember(res, mask, member, name.get(), position++)) return;
    }
  }
  if ((kind == FLOATING_RESOURCE || kind == CONCURRENT_RESOURCE) && gathered.nodeOrder != nullptr &&
      gathered.members != nullptr) {
    int position = 1;
    // Going by node first numbers the constituents in node list order, whatever order they arrive
    // in: with nodes B, A the constituent on B becomes Selects/1 and the one on A Selects/2. A
    // constituent whose node is not listed is not made.
    for (ResBase *node : *gathered.nodeOrder) {
      if (my_rc != RC_OK) break;
      log("makeResource: Checking resources on node", node);
      for (ResBase *constituent : *gathered.members) {
        log("makeResource: Checking member", constituent);
        if (static_cast<Resource *>(constituent)->getNode() != node) continue;
        if (!makeResourceMember(res, mask, constituent, name.get(), position++)) return;
      }
    }
  }
  std::unique_ptr<ResList> relationships;
  if (kind == FLOATING_RESOURCE || kind == CONCURRENT_RESOURCE || kind == FIXED_RESOURCE) {
    log("MakeResource: Getting Resource relationships");
    relationships.reset(static_cast<Resource *>(res)->getRelationships());
  } else if (kind == RESGROUP) {
    log("MakeResource: Getting RG relationships");
    relationships.reset(static_cast<RG *>(res)->getRelationships());
  } else {
    // Nodes and equivalencies are finished at this point.
    log("MakeResource: Non-relationship entity");
    return;
  }
  if (relationships == nullptr) {
    log("MakeResource: No relationships");
    return;
  }
  // Relationships are passed a full mask, so the node limits of res are not handed on through
  // them.
  static constexpr uint32_t allNodes[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  for (ResBase *entry : *relationships) {
    if (my_rc != RC_OK) break;
    auto *relationship = static_cast<ManagedRelationship *>(entry);
    makeRelationship(relationship, res, name.get(), gathered.isAgg, relationship->getRelType().Rel, allNodes);
    // my_rc was fine when this round began, so the error comes from this relationship; the check
    // at the top then ends the loop.
    if (my_rc != RC_OK) {
      log("MakeResource: Processing", res);
      log("MakeResource: MakeRelationship failed, rc", static_cast<long>(my_rc));
    }
  }
}

// Makes the member first and then links it to the container. The recursion selects other resources
// and agents, so nothing selected before it may be relied on. Returns false only when linking
// fails.
bool TOLVA_KARV::makeResourceMember(ResBase *container, const uint32_t mask[4], ResBase *member,
                                    const char *containerName, int position) {
  std::unique_ptr<char[]> memberName(getName(member));
  log("MakeResource: Processing", container);
  log("MakeResource: Processing member", memberName.get());
  makeResource(member, mask);
  log("MakeResource: Back to processing", container);
  log("MakeResource: Member", memberName.get());
  ZelResource *engine =
      std::strcmp(memberName.get(), TOO_LONG) != 0 ? my_karve->findResource(memberName.get()) : nullptr;
  // The engine may still know the member from an earlier pass. Without the current token
  // makeResource returned before storing it, for example for a fixed resource without a node, and
  // no link is made.
  if (engine != nullptr && engine->getVarInt("config/token") != static_cast<uint32_t>(config_token)) {
    log("MakeResource, suppressing ghost.");
    engine = nullptr;
  }
  if (engine == nullptr) {
    log("MakeResource, Processing", container);
    log("Unable to find KARV resource for TOLVA member resource", member);
    log("Assuming skipped due to node constraints");
    // Not a linking failure, so the siblings may go on; if makeResource did set my_rc, the
    // caller's loop stops on that.
    return true;
  }
  const ResKind memberKind = whatIs(member);
  const char *names[] = {containerName};
  const Zel_String_Array container_{1, names};
  int result = 0;
  const char *failure = nullptr;
  // Makes the container the only selected resource, so that the relationships added next start
  // from it and not from the member just made. On failure it leaves the code and message for the
  // common exit below.
  auto selectContainer = [&] {
    result = my_karve->Zel_Ins_Clear_Resource_Selection();
    if (!accepted(result)) {
      failure = "Clear_Resource_Selection failed";
      return false;
    }
    if ((result = my_karve->Zel_Ins_Add_By_Name(&container_)) != 0) {
      failure = "Add_By_Name failed";
      return false;
    }
    return true;
  };
  // A group is linked to ordinary members by bind/HasMember, but takes nested groups and nodes as
  // group members through the agent bearing its own name. Equivalencies, floating and concurrent
  // resources are selectors and use Selectable with a numbered Selects.
  if (whatIs(container) == RESGROUP && memberKind != RESGROUP && memberKind != NODE) {
    if (selectContainer()) {
      if ((result = my_karve->Zel_Ins_Add_Relationship("bind/HasMember", memberName.get())) != 0)
        failure = "Add_Relationship failed";
      else
        log("MakeResource: Added bind/HasMember relationship");
    }
  } else if (whatIs(container) == RESGROUP) {
    if (!accepted(result = my_karve->Zel_Ins_Clear_Agent_Selection()))
      failure = "Clear_Agent_Selection for Group Agent failed";
    else if ((result = my_karve->Zel_Ins_Select_Agent(containerName)) != 0)
      failure = "Select_Agent for Group Agent failed";
    else if ((result = my_karve->Zel_Ins_Add_Group_Member(memberName.get())) != 0)
      failure = "Add_Group_Member failed";
    else
      log("MakeResource: Added as Group Member");
  } else if (selectContainer()) {
    char selects[32];
    std::snprintf(selects, sizeof selects, "Selects/%d", position);
    // The second call runs only if the first returns 0, so result holds the code of the call that
    // failed.
    if ((result = my_karve->Zel_Ins_Add_Relationship("Selectable", memberName.get())) != 0 ||
        (result = my_karve->Zel_Ins_Add_Relationship(selects, memberName.get())) != 0)
      failure = "Add_Relationship failed";
    else
      log("MakeResource: Added as selectable", selects);
  }
  if (failure != nullptr) {
    setRc(RC_OH_NO);
    log("MakeResource, Processing", container);
    log(failure, static_cast<long>(result));
    return false;
  }
  return true;
}

void TOLVA_KARV::updateResAttr(ResKind kind, ZelResource *resource, const ResAttr_t &attr, uint32_t policy) {
  log("UpdateResAttr: Updating Resource attributes");
  if (kind == NODE) {
    resource->setVar("resource/mandatory", 1, "Nodes are always mandatory");
    log("UpdateResAttr: Resource is forced mandatory");
    // The stored value runs against the variable's name: 1 means not controllable and 0
    // controllable, here and in the other branch.
    resource->setVar("resource/controllable", 1, "Nodes are never controllable");
    log("UpdateResAttr: Resource is forced not controllable");
  } else {
    resource->setVar("resource/mandatory", attr.Mandatory ? 1 : 0, attr.Mandatory ? "Mandatory" : "Non-mandatory");
    log(attr.Mandatory ? "UpdateResAttr: Resource is mandatory" : "UpdateResAttr: Resource is non-mandatory");
    resource->setVar("resource/controllable", attr.Controllable ? 0 : 1,
                     attr.Controllable ? "Controllable" : "Not controllable");
    log(attr.Controllable ? "UpdateResAttr: Resource is controllable" : "UpdateResAttr: Resource is not controllable");
  }
  resource->setVar("policy/selection", policy, "Selection policy set");
}

// Stores the group's attributes and injects a request for its nominal state. It returns my_rc, and
// makeResource takes anything but RC_OK as a failure.
KARV_RC TOLVA_KARV::updateRGAttr(ZelResource *resource, const RGAttr_t &attr, const char *name) {
  struct Constraint {
    long value;
    const char *text;
    const char *line;
  };
  // Indexed by MemberLocation, not by value, so the order of the rows matters: 2 picks the third
  // row and stores 8, while 4 picks the last and stores 4.
  static const Constraint constraints[] = {
      {0, "No constraint", "UpdateRGAttr: Constraint: Unconstrained"},
      {1, "Collocated", "UpdateRGAttr: Constraint: Collocated"},
      {8, "Anti-Collocated", "UpdateRGAttr: Constraint: AntiCollocated"},
      {2, "Affinity", "UpdateRGAttr: Constraint: Affinity"},
      {4, "Anti-affinity", "UpdateRGAttr: Constraint: AntiAffinity"}};
  log("UpdateRGAttr: Updating RG attributes");
  // Locations above 4 fall back to row 0, no constraint, instead of reading past the table.
  const Constraint &constraint = constraints[attr.MemberLocation <= 4 ? attr.MemberLocation : 0];
  resource->setVar("group/constraint", constraint.value, constraint.text);
  log(constraint.line);
  resource->setVar("group/priority", attr.Priority, "Priority");
  log("UpdateRGAttr: Priority", static_cast<long>(attr.Priority));
  // Any other nominal state is stored as offline and returns before a request is injected.
  if (attr.NominalState != 1 && attr.NominalState != 2) {
    log("Unexpected NominalState value", static_cast<long>(attr.NominalState));
    resource->setVar("status/desired/default", 2, "Nominal State: Offline");
    log("UpdateRGAttr: Defaulted to nominal state: Offline");
    return my_rc;
  }
  const bool online = attr.NominalState == 1;
  const char *text = online ? "Nominal State: Online" : "Nominal State: Offline";
  resource->setVar("status/desired/default", online ? 1 : 2, text);
  log(online ? "UpdateRGAttr: Nominal state: Online" : "UpdateRGAttr: Nominal state: Offline");
  const char *names[] = {name};
  const Zel_String_Array array{1, names};
  // The request names no resource, so the group has to be the only one selected.
  int result = my_karve->Zel_Ins_Clear_Resource_Selection();
  const char *failure = nullptr;
  if (!accepted(result))
    failure = "Clear_Resource_Selection failed";
  else if ((result = my_karve->Zel_Ins_Add_By_Name(&array)) != 0)
    failure = "Add_By_Name failed";
  else if ((result = my_karve->Zel_Ins_Add_Request("desiredStatus", "tolva", text, online ? 8 : 4,
                                                   online ? 0x740000 : 0x720000, 256, 0, 0, nullptr)) != 0)
    failure = online ? "Add_Request for Nominal State: Online failed" : "Add_Request for Nominal State: Offline failed";
  if (failure != nullptr) {
    setRc(RC_OH_NO);
    log("UpdateRGAttr, Processing", name);
    log(failure, static_cast<long>(result));
    return my_rc;
  }
  eventlog(online ? "Nominal State: Online requested injected:" : "Nominal State: Offline requested injected:", name);
  return my_rc;
}
