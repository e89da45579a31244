// The engine's orders drained at the end of a work item: orders for real resources become
// actions with their supporters, observations go to the model at once.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "engine/facade/Zel_KARVE.h"

namespace {

// State of one walk over an engine resource's relationships, passed through the void pointer of
// collectPartner. The prefixes list must end with nullptr, since it carries no count; missing is
// the line logged when a partner cannot be found.
struct PartnerWalk {
  TOLVA_KARV *bridge;
  std::vector<ZelResource *> partners;
  const char *const *prefixes;
  const char *missing;
};

// Handles one relationship. Matching is by prefix, so a longer name that begins with "DependsOn"
// counts as well. It returns 0 when a partner is missing and 1 otherwise, even if no prefix
// matched. gatherSupporters learns of the failure through my_rc, as it does not look at a result
// of the walk.
int collectPartner(const char *relationship, const char *partner, void *data) {
  auto *walk = static_cast<PartnerWalk *>(data);
  for (const char *const *prefix = walk->prefixes; *prefix != nullptr; ++prefix) {
    if (std::strncmp(relationship, *prefix, std::strlen(*prefix)) != 0) continue;
    ZelResource *found = walk->bridge->facade()->findResource(partner);
    if (found == nullptr) {
      walk->bridge->setRc(RC_SNO);
      walk->bridge->log(walk->missing);
      return 0;
    }
    walk->partners.push_back(found);
    break;
  }
  return 1;
}

}  // namespace

// Drains the queue until it is empty or my_rc is no longer RC_OK. Observations change the model at
// once, while orders append actions to actList. my_rc is not reset on entry, so a failure left by
// earlier work means that nothing is dequeued.
KARV_RC TOLVA_KARV::getActions(std::list<void *> *actList) {
  log("Entering tolva_karv.getActions()");
  eventlog("Generated actions...");
  if (my_queue == nullptr) {
    setRc(RC_OH_NO);
    log("GetActions: No software agent queue allocated");
    return my_rc;
  }
  // Without a list the call returns before dequeuing, so the orders stay queued.
  if (actList == nullptr) {
    log("Leaving tolva_karv.getActions(): No action list provided");
    return my_rc;
  }
  while (my_rc == RC_OK) {
    // The order is freed at the end of its pass, so text pointers that findValues returns into it
    // must not be kept longer. An order that fails has already left the queue; those behind it
    // stay there.
    std::unique_ptr<AgentOrder> order(my_queue->dequeueOrder());
    if (order == nullptr) break;
    if (my_observer != nullptr) my_observer->orderDrained(*order);
    const bool observer = order->role == "CMObserver";
    // An observation with id 4 reports an empty cluster. The pending stop is settled first, so
    // with mode 2 the engine's flag is reset before processObservation calls clusterIsEmpty.
    if (observer && order->orderId == 4) {
      long mode = 0;
      const char *unused = nullptr;
      if (!findValues(order.get(), "flag/mode", mode, unused)) {
        setRc(RC_SNO);
        log("GetActions: Flag/mode variable not found on observation");
        return my_rc;
      }
      checkStopComplete(mode);
    }
    if (observer) {
      log("GetActions: Processing observation");
      processObservation(order.get());
    } else if (order->role == "ClusterManager") {
      log("GetActions: Processing order");
      processOrder(order.get(), *actList);
    }
  }
  log("Leaving tolva_karv.getActions(), rc", static_cast<long>(my_rc));
  eventlog("...end of generated actions");
  return my_rc;
}

// Searches the parameter slots in order, and the first match wins. A match sets both outputs from
// the same slot, and the caller uses the one it needs; a miss leaves 0 and nullptr. strVal points
// into the order and lives no longer than it.
bool TOLVA_KARV::findValues(AgentOrder *order, const char *varName, long &intVal, const char *&strVal) {
  intVal = 0;
  strVal = nullptr;
  // Asked once: an order is searched many times, and each line would ask again.
  const bool narrating = narrated();
  if (narrating) log("FindValues: Searching for variable", varName);
  const std::size_t length = std::strlen(varName);
  for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i) {
    const OrderText &id = order->strParmIds[i];
    // Comparing lengths first makes the match exact, so "flag/mode" does not match a longer name
    // that starts with it, and memcmp stays within both texts.
    if (id.length() != length || std::memcmp(id.c_str(), varName, length) != 0) continue;
    intVal = order->intParms[i];
    strVal = order->strParms[i].c_str();
    if (narrating) {
      log("FindValues: Found int", intVal);
      log("FindValues: Found String", strVal);
    }
    return true;
  }
  if (narrating) log("FindValues: Not found");
  return false;
}

// Turns one order into an Action. The action joins actList only as the last step, so an early
// return frees it and leaves the list untouched.
void TOLVA_KARV::processOrder(AgentOrder *order, std::list<void *> &actList) {
  // Other ids are turned away here, so the final else further down can take what is left, id 4, as
  // a reset.
  switch (order->orderId) {
    case 1: log("ProcessOrder: Online Requested"); break;
    case 2: log("ProcessOrder: Offline Requested"); break;
    case 4: log("ProcessOrder: Reset Requested"); break;
    case 0x1000: log("ProcessOrder: Disconnect"); break;
    default:
      setRc(RC_SNO);
      log("ProcessOrder: Unexpected order id", static_cast<long>(order->orderId));
      return;
  }
  long number = 0;
  const char *pointer = nullptr;
  if (!findValues(order, "config/pointer", number, pointer)) {
    setRc(RC_SNO);
    log("ProcessOrder: Resource pointer not found on order");
    return;
  }
  log("ProcessOrder: Resource pointer", pointer);
  ResBase *res = nullptr;
  switch (its_Handles.find(pointer, res)) {
    case EngineHandles::PARSED_OBJECT:
      break;
    // A stale handle sets no code, so getActions goes on with the next order. The default branch
    // also takes PARSED_NULL, which processObservation accepts as the cluster: an order needs an
    // actual object.
    case EngineHandles::PARSED_STALE:
      log("ProcessOrder: Object no longer held, order dropped", pointer);
      return;
    default:
      setRc(RC_OH_NO);
      log("ProcessOrder: Unable to recreate resource pointer!");
      return;
  }
  log("ProcessOrder: Resolved resource", res);
  if (res->getKind() == RESOURCE) log("ProcessOrder: Resolved resources node", static_cast<Resource *>(res)->getNode());
  if (order->orderId == 0x1000) {
    releaseObject(res);
    return;
  }
  auto action = std::make_unique<Action>(ACT_NONE, res);
  if (order->orderId == 2) {
    action->requestedAction = ACT_SEND_OFFLINE;
    log("ProcessOrder: Offline Requested");
    eventlog("   Ordered Offline:", res);
  } else if (order->orderId == 1) {
    action->requestedAction = ACT_SEND_ONLINE;
    log("ProcessOrder: Online Requested");
    eventlog("   Ordered Online:", res);
    gatherSupporters(action.get(), res);
    // A failed search drops the whole order rather than asking for an online with an incomplete
    // list of supporters.
    if (my_rc != RC_OK) return;
  } else {
    action->requestedAction = ACT_SEND_RESET;
    const char *nodeText = nullptr;
    if (!findValues(order, "request/reset/node", number, nodeText)) {
      setRc(RC_SNO);
      log("ProcessOrder: Reset Node Var not found on order");
      return;
    }
    ResBase *node = nullptr;
    const EngineHandles::Parsed parsed = its_Handles.find(nodeText, node);
    // A number that names no node held by the engine is another node than the resource's.
    const bool named = parsed == EngineHandles::PARSED_OBJECT || parsed == EngineHandles::PARSED_STALE;
    // A reset meant for another node is dropped without an error code. Objects of a kind other
    // than RESOURCE skip this test, as the cast to Resource would not be valid for them.
    if (named && res->getKind() == RESOURCE && static_cast<Resource *>(res)->getNode() != node) {
      log("ProcessOrder: Wrong node for Reset");
      return;
    }
    log("ProcessOrder: Reset Requested");
    eventlog("   Ordered Reset:", res);
  }
  long failed = 0;
  const char *unused = nullptr;
  if (!findValues(order, "flag/failed", failed, unused)) {
    setRc(RC_SNO);
    log("ProcessOrder: Flag Failed variable not found on order");
    eventlog("      Resource Ordered Failed_Offline");
    return;
  }
  if (failed == 1) action->parm.b = true;
  // Ownership passes to the list, which holds plain void pointers and so does not delete the
  // action itself.
  actList.push_back(action.release());
}

// Works in two passes: the walks first collect engine resources, then each one is mapped back to
// its model object through the text in its config/pointer variable. Forward partners are added
// before backward ones.
void TOLVA_KARV::gatherSupporters(Action *action, ResBase *res) {
  log("Entering tolva_karv.gatherSupporters()");
  if (res == nullptr) {
    setRc(RC_OH_NO);
    log("GatherSupporters: Called with null res!");
    return;
  }
  std::unique_ptr<char[]> name(getName(res));
  log("Gathering supporters for", name.get());
  ZelResource *engine = my_karve->findResource(name.get());
  if (engine == nullptr) {
    setRc(RC_OH_NO);
    log("GatherSupporters: Unable to find KARV resource for", res);
    return;
  }
  log("GatherSupporters: Making callbacks");
  static const char *const forwardPrefixes[] = {"StartsAfter", "DependsOn", nullptr};
  static const char *const backwardPrefixes[] = {"HasMember", nullptr};
  PartnerWalk forward{this, {}, forwardPrefixes, "CheckForwardRelationship: Unable to find supporting resource!"};
  PartnerWalk backward{this, {}, backwardPrefixes, "CheckBackwardRelationship: Unable to find supporting resource!"};
  engine->forEachRelationshipPartner(ZelRelationship::FORWARD, collectPartner, &forward);
  engine->forEachRelationshipPartner(ZelRelationship::BACKWARD, collectPartner, &backward);
  log("GatherSupporters: Back from callbacks");
  forward.partners.insert(forward.partners.end(), backward.partners.begin(), backward.partners.end());
  for (ZelResource *partner : forward.partners) {
    // This also catches a code set by collectPartner: if a partner was missing, the loop ends on
    // its first pass and no supporter is added.
    if (my_rc != RC_OK) break;
    const char *pointer = partner->getVarStr("config/pointer");
    if (pointer == nullptr) {
      setRc(RC_OH_NO);
      log("Supporter has no config/pointer variable!");
      break;
    }
    log("GatherSupporters: Supporting Resources pointer is", pointer);
    ResBase *supporter = nullptr;
    const EngineHandles::Parsed parsed = its_Handles.find(pointer, supporter);
    if (parsed == EngineHandles::PARSED_STALE) {
      log("GatherSupporters: Supporter no longer held, dropped", pointer);
      continue;
    }
    if (parsed != EngineHandles::PARSED_OBJECT) {
      setRc(RC_OH_NO);
      log("GatherSupporters: Unable to recreate resource pointer!");
      break;
    }
    log("GatherSupporters: Resolved resource", supporter);
    const auto &listed = action->getSupporters();
    // The same partner can be collected more than once, for instance through both StartsAfter and
    // DependsOn, but is added only once.
    if (std::find(listed.begin(), listed.end(), supporter) != listed.end()) continue;
    log("GatherSupporters: Found supporter", supporter);
    action->addSupporter(supporter);
  }
  log("Leaving tolva_karv.gatherSupporters()");
}

void TOLVA_KARV::processObservation(AgentOrder *order) {
  my_rc = RC_OK;
  long number = 0;
  const char *pointer = nullptr;
  if (!findValues(order, "config/pointer", number, pointer)) {
    setRc(RC_SNO);
    log("ProcessObservation: Resource pointer not found on observation");
    return;
  }
  log("ProcessObservation: Resource pointer");
  log(pointer);
  ResBase *res = nullptr;
  switch (its_Handles.find(pointer, res)) {
    case EngineHandles::PARSED_BAD:
      setRc(RC_OH_NO);
      log("ProcessObservation: Unable to recreate resource pointer!");
      return;
    case EngineHandles::PARSED_STALE:
      log("ProcessObservation: Object no longer held, observation dropped", pointer);
      return;
    // A null handle stands for the cluster itself, so the cases below must test res before they
    // use it.
    case EngineHandles::PARSED_NULL:
      log("ProcessObservation: Resolved resource: Cluster");
      break;
    case EngineHandles::PARSED_OBJECT:
      log("ProcessObservation: Resolved resource", res);
      if (res->getKind() == RESOURCE)
        log("ProcessObservation: Resolved resources node", static_cast<Resource *>(res)->getNode());
      break;
  }
  const char *unused = nullptr;
  switch (order->orderId) {
    case 2: {
      if (res == nullptr) {
        setRc(RC_SNO);
        log("ProcessObservation: Node Empty for resource: Cluster");
        return;
      }
      log("ProcessObservation: Node Empty");
      long excludedValue = 0, mode = 0;
      if (!findValues(order, "node/excluded", excludedValue, unused)) {
        setRc(RC_SNO);
        log("ProcessObservation: Node/excluded variable not found on observation");
        return;
      }
      const bool excluded = excludedValue == 1;
      eventlog(excluded ? "   Node is empty, excluded" : "   Node is empty, not excluded", res);
      if (!findValues(order, "flag/mode", mode, unused)) {
        setRc(RC_SNO);
        log("ProcessObservation: Flag/mode variable not found on observation");
        return;
      }
      if (res->getKind() == NODE) static_cast<Node *>(res)->nodeIsEmpty(excluded, static_cast<uint32_t>(mode));
      return;
    }
    case 1:
      if (res == nullptr) {
        log("ProcessObservation: Update for resource: Cluster");
        return;
      }
      log("ProcessObservation: Update");
      // The kind is tested because the cast holds only for a group; updates for other objects are
      // ignored.
      if (whatIs(res) == RESGROUP) SetRGState(static_cast<RG *>(res), order);
      return;
    case 4: {
      if (res != nullptr) {
        setRc(RC_SNO);
        log("ProcessObservation: Cluster Empty for resource", res);
        return;
      }
      log("ProcessObservation: Cluster Empty");
      long mode = 0;
      if (!findValues(order, "flag/mode", mode, unused)) {
        setRc(RC_SNO);
        log("ProcessObservation: Flag/mode variable not found on observation");
        return;
      }
      eventlog("   Cluster is empty");
      // Mode 2 is passed on as 0 and other modes unchanged: 2 gives clusterIsEmpty(0), 1 gives
      // clusterIsEmpty(1).
      if (my_tolva != nullptr) my_tolva->clusterIsEmpty(mode == 2 ? 0 : static_cast<uint32_t>(mode));
      return;
    }
    case 0x1000:
      if (res == nullptr) {
        setRc(RC_SNO);
        log("ProcessObservation: Disconnect for resource: Cluster");
        return;
      }
      log("ProcessObservation: Disconnect");
      releaseObject(res);
      return;
    default:
      setRc(RC_SNO);
      log("ProcessObservation: Unexpected observation order", static_cast<long>(order->orderId));
  }
}

// Finishes a delayed stop once the cluster is empty. Only mode 2 stands for such a stop; with
// another mode the engine's flag is left as it is.
void TOLVA_KARV::checkStopComplete(long mode) {
  if (mode != 2) return;
  ZelResource *cluster = my_karve->findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_SNO);
    log("CheckStopComplete: Unable to find KARV resource for TOLVA Cluster resource");
    return;
  }
  cluster->setVar("flag/mode", 0, "Delayed Stop completed");
  eventlog("*** Cluster shutdown complete ***");
  eventlog("*** TOLVA_KARV Stopped ***");
}
