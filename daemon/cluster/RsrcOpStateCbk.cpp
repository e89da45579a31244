/*
 * Keeps one resource's model object in step with its OpState events and, on the immediate
 * evaluation, ties it into the model. handle first passes on state, name and timeout, then goes to
 * completeModel for an immediate evaluation or reports a deletion for an unassign event.
 * completeModel links a fixed resource to its node, reports its trees and hands a usable aggregate
 * to joinAggregate.
 */
#include "daemon/cluster/internal/EventValues.h"
#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/cluster/internal/TreeReport.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

namespace {
constexpr const char *FUNCTION = "RsrcOpStateCbk::handleCallback";
}

ErrorPtr RsrcOpStateCbk::handle(ResBase &target, const mc_event_2_t &event) {
  auto &resource = static_cast<Resource &>(target);
  if (event.mc_error.mc_errnum != 0) {
    resource.setValid(false, false);
    resource.setAwait(true);
    return registrationError(event, FUNCTION);
  }
  resource.setValid(true, false);
  const EventValues values(event);
  traceInfo(2, "RsrcOpStateCbk::handleCallback() [391] attrs %u flags 0x%x", event.mc_attr_count,
            event.mc_event_flags);
  if (values.opState) resource.setState(static_cast<wqt_opstate_t>(*values.opState));
  if (values.name != nullptr) resource.setName(values.name);
  if (values.onlineTimeOut != 0) resource.setOnlineTO(values.onlineTimeOut);

  const mc_event_flags_t flags = event.mc_event_flags;
  if (flags & MC_EVENT_IMMED_EVAL) return completeModel(resource, values);
  // The mark lets one CHG_DELETE through: a later unassign event finds reportedDeleted set and
  // reports nothing more.
  if ((flags & (MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF)) && !reportedDeleted) {
    reportedDeleted = true;
    resource.WQTUpd(CHG_DELETE, static_cast<Equivalency *>(nullptr));
  }
  return nullptr;
}

ErrorPtr RsrcOpStateCbk::completeModel(Resource &resource, const EventValues &values) {
  // The event's type has to be stored before the switch, which reads it back from the resource;
  // without one the earlier type decides.
  if (values.resourceType) resource.setType(*values.resourceType);
  switch (resource.getType()) {
    case WQT_TYPE_FIXED:
      break;
    // Floating and concurrent resources end here without an error: no node link, no setHasInfo, no
    // tree report and no aggregate.
    case WQT_TYPE_FLOATING:
    case WQT_TYPE_CONCURRENT:
      return nullptr;
    default:
      return ErrorPtr(pkgError(MSG_INVALID_RSRC_TYPE, MSG_INVALID_RSRC_TYPE, FUNCTION, __LINE__, __FILE__, nullptr,
                               static_cast<int>(values.resourceType.value_or(resource.getType()))));
  }
  // A fixed resource needs exactly one node id: 0 or 2 ids return an error that carries the count,
  // and nodeIds[0] is read only past this test.
  if (values.nodeIdCount != 1)
    return ErrorPtr(pkgError(MSG_FIXED_ON_NODES, MSG_FIXED_ON_NODES, FUNCTION, __LINE__, __FILE__, nullptr,
                             static_cast<int>(values.nodeIdCount)));
  const uint64_t nodeId = values.nodeIds[0];
  traceInfo(2, "RsrcOpStateCbk::handleCallback() [414] node id 0x%llx", static_cast<unsigned long long>(nodeId));
  ModelHost &host = *resource.modelHost();
  bool found = false;
  // The predicate returns false even on a match, so the result comes back through found and not
  // through findFirst.
  host.directory().findFirst(LISTNODE, [&](ResBase *object) {
    auto *node = static_cast<Node *>(object);
    if (node->getNodeID() != nodeId) return false;
    traceInfo(2, "RsrcOpStateCbk::handleCallback() [413] node %u", node->getNodeNum());
    node->addResource(&resource);
    resource.setNode(node);
    found = true;
    return false;
  });
  if (!found)
    return ErrorPtr(pkgError(MSG_FIXED_WITHOUT_NODE, MSG_FIXED_WITHOUT_NODE, FUNCTION, __LINE__, __FILE__, nullptr));
  resource.setHasInfo(true);
  ResList trees;
  resource.getTrees(trees, nullptr);
  reportTrees(host, trees);
  if (values.usableAggregate()) joinAggregate(resource, *values.aggregate);
  return nullptr;
}

void RsrcOpStateCbk::joinAggregate(Resource &resource, const zv_resource_handle_t &aggregate) {
  ModelHost &host = *resource.modelHost();
  // A known aggregate is linked from both sides: in its constituents and in the resource's own
  // aggregate pointer.
  if (auto *known = static_cast<Resource *>(host.directory().findRsrcByRH(LISTMGDRSRC, &aggregate))) {
    known->modifyConstituents(&resource, ADD);
    resource.setAggregate(known);
    return;
  }
  // The aggregate is not known yet: its object comes first; the resource joins it when the
  // aggregate's constituents are selected.
  new Resource(host, nullptr, nullptr, &aggregate, 0, nullptr, RESOURCE, nullptr, false, ORDEREDPOLICY, nullptr,
               nullptr);
}
