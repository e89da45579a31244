/*
 * Receives the events of the registration for peer nodes and keeps the Node objects, the total
 * node count and the default node equivalency in step with them. An event without flags is a
 * change of state and may queue the inclusion of an offline node. An immediate evaluation finds or
 * makes the Node, registers it with the host and carries out a join or leave. The first delivery,
 * good or failed, also answers the bundle on which the asker waits.
 */
#include "daemon/cluster/internal/NodeRgstrSlctCbk.h"

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/ClusterStartup.h"
#include "daemon/cluster/internal/EventAttrs.h"
#include "daemon/model/EngineQueue.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResWork.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

NodeRgstrSlctCbk::NodeRgstrSlctCbk(ClusterStartup &startup, TOLVASubscriber *, Equivalency *defaultNodeList,
                                   ConditionBundlePtr bundle)
    : its_Startup(startup), its_Host(startup.host()), pItsEquiv(defaultNodeList), pCond(std::move(bundle)) {}

int NodeRgstrSlctCbk::handleCallback(RMACResponseBaseV1 *response) {
  auto *eventResponse = static_cast<RMACEventResponseV1 *>(response);
  const mc_event_2_t &event = *eventResponse->getEvent();
  traceInfo(2, "NodeRgstrSlctCbk::handleCallback() [283] %p flags 0x%x attrs %u", static_cast<void *>(this),
            event.mc_event_flags, event.mc_attr_count);
  ErrorPtr error;
  // An event with an error is not evaluated further: its flags and attributes are ignored. After
  // the first delivery such an error is only traced.
  if (event.mc_error.mc_errnum != 0) {
    const char *message = event.mc_error.mc_error_msg ? event.mc_error.mc_error_msg : "";
    traceInfo(1, "NodeRgstrSlctCbk::handleCallback() [369] %p %s", static_cast<const void *>(&event), message);
    error.reset(pkgError(MSG_REGISTRATION_ERROR, MSG_REGISTRATION_ERROR, "NodeRgstrSlctCbk::handleCallback",
                         __LINE__, __FILE__, nullptr, message));
  } else {
    const EventAttrs attrs(event.mc_attrs, event.mc_attr_count);
    if (auto name = attrs.text("Name")) traceInfo(2, "        nodeName = %s", *name);
    if (auto num = attrs.firstU32("NodeList")) traceInfo(2, "        nodeNum = %u", *num);
    if (auto id = attrs.firstU64("NodeIDs")) traceInfo(2, "        nodeID = %llu", static_cast<unsigned long long>(*id));
    if (auto state = attrs.u32("OpState")) traceInfo(2, "        OpState = %u", *state);

    const mc_event_flags_t flags = event.mc_event_flags;
    if (flags == 0) {
      // A node that the directory does not know is passed over here; only an immediate evaluation
      // makes Node objects.
      auto *node = static_cast<Node *>(its_Host.directory().findRsrcByRH(LISTNODE, &event.mc_rsrc_hndl));
      if (node != nullptr) includeIfOffline(node, attrs);
    }
    // The flags are tested one by one, not as alternatives, so an event that carries several runs
    // each matching step in this order.
    if (flags & MC_EVENT_IMMED_EVAL) immediate(event, attrs);
    if (flags & MC_EVENT_UNASSIGN_UNDEF) undefined(event, attrs);
    if (flags & MC_EVENT_ASSIGN_RESOURCE) traceInfo(1, "NodeRgstrSlctCbk::handleCallback() - MC_EVENT_ASSIGN_RESOURCE");
    if (flags & MC_EVENT_ASSIGN_NEW_RESOURCE) {
      traceInfo(1, "NodeRgstrSlctCbk::handleCallback() - MC_EVENT_ASSIGN_NEW_RESOURCE");
      // Only the expected total grows here; the Node itself is made by immediate().
      its_Host.plusTotalNodeCnt();
      its_Host.postStatus();
    }
    traceInfo(2, "NodeRgstrSlctCbk::handleCallback() [286] flags 0x%x", flags);
  }
  // Comes after the event's own work, so the asker wakes with the first node already handled. It
  // also runs after an error; otherwise the asker would wait until its time limit.
  if (firstTime) {
    firstTime = false;
    // Only the first delivery's error is kept, under the bundle's mutex, for the asker.
    pCond->answer(0, [&] { pError = std::move(error); });
    traceInfo(2, "NodeRgstrSlctCbk::handleCallback() [234] bundle %p", static_cast<void *>(pCond.get()));
  }
  traceInfo(2, "NodeRgstrSlctCbk::handleCallback() [287]");
  return 0;
}

void NodeRgstrSlctCbk::includeIfOffline(Node *node, const EventAttrs &attrs) {
  auto state = attrs.u32("OpState");
  if (!state) {
    traceInfo(1, "NodeRgstrSlctCbk::handleCallback() event without OpState for node %u: inclusion skipped",
              node->getNodeNum());
    return;
  }
  // Only a node that is offline and not excluded is to be included; any other state needs no work.
  if (*state != WQT_OPSTATE_OFFLINE || node->getExcluded()) return;
  auto *work = new ResWork(node, INCLUDE_NODE);
  work->parm.b = false;
  work->parm3.b = true;
  // The queue takes over the work item; without a queue nobody would, so it is deleted here.
  if (EngineQueue *queue = its_Host.modelHost().engineQueue()) {
    queue->enqueue(work, false);
  } else {
    delete work;
  }
}

Node *NodeRgstrSlctCbk::immediate(const mc_event_2_t &event, const EventAttrs &attrs) {
  auto *node = static_cast<Node *>(its_Host.directory().findRsrcByRH(LISTNODE, &event.mc_rsrc_hndl));
  if (node == nullptr) {
    auto name = attrs.text("Name");
    auto number = attrs.firstU32("NodeList");
    auto id = attrs.firstU64("NodeIDs");
    // A new Node cannot be built without all three values. Nothing has been changed at this point,
    // so the event can be dropped whole.
    if (!name || !number || !id) {
      traceInfo(1,
                "NodeRgstrSlctCbk::handleCallback() - MC_EVENT_IMMED_EVAL event without %s%s%s: no Node object made",
                name ? "" : "Name ", number ? "" : "NodeList ", id ? "" : "NodeIDs");
      return nullptr;
    }
    traceInfo(1, "NodeRgstrSlctCbk::handleCallback() - MC_EVENT_IMMED_EVAL Creating new Node object...");
    node = new Node(its_Host.modelHost(), *name, *number, *id, &event.mc_rsrc_hndl, nullptr);
    // The null equivalency reports the node as added to the domain; joining the default node list
    // is a separate update further down.
    node->WQTUpd(CHG_ADD, static_cast<Equivalency *>(nullptr));
  } else {
    // A node already known may have gone offline, so it gets the same check as after a plain state
    // change.
    includeIfOffline(node, attrs);
  }
  node->setValid(true, false);
  const int count = its_Host.directory().getCount(LISTNODE);
  its_Host.providerRegister(node, node->getNodeNum());
  // The registration's result decides the next step: the node joins, leaves, or stays as it is.
  switch (its_Host.nodeRegister(node, node->getNodeNum())) {
    case JOIN_STATE:
      node->upRef(false, false);
      node->nodeJoin();
      break;
    case LEAVE_STATE:
      node->nodeLeave();
      break;
    default:
      break;
  }
  // Reached for known nodes as well as new ones, so a node missing from the list is brought in at
  // its next evaluation.
  if (pItsEquiv != nullptr) node->WQTUpd(CHG_ADD, pItsEquiv);
  traceInfo(1, "NodeRgstrSlctCbk::handleCallback() [285] nodes %d name %s", count,
            node->getRsrcName() ? node->getRsrcName() : "");
  // With a total of 3 this happens at an event that finds 3 nodes in the directory. Later
  // evaluations call it again as long as the two numbers agree.
  if (count == its_Host.getTotalNodeCnt()) its_Startup.stopCFGSDT();
  return node;
}

void NodeRgstrSlctCbk::undefined(const mc_event_2_t &, const EventAttrs &attrs) {
  traceInfo(1, "NodeRgstrSlctCbk::handleCallback() - MC_EVENT_UNASSIGN_UNDEF");
  // The total drops even if the event does not say which node is meant; only the step on the Node
  // itself needs the number.
  its_Host.minusTotalNodeCnt();
  its_Host.postStatus();
  auto number = attrs.firstU32("NodeList");
  if (!number) {
    traceInfo(1, "NodeRgstrSlctCbk::handleCallback() - MC_EVENT_UNASSIGN_UNDEF event without NodeList: node kept");
    return;
  }
  // The node is found by its number, not by the event's handle. An unknown number changes nothing
  // beyond the total.
  if (Node *node = its_Host.directory().nodeNum2nodeObj(*number)) node->WQTUpd(CHG_DELETE, static_cast<Equivalency *>(nullptr));
}
