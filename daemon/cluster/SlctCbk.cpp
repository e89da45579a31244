/*
 * Handles the events of a selection whose members belong to a container. handle turns away errors
 * and unknown classes first; an immediate evaluation then goes to placeMember, which finds or
 * makes the member, an unassign event to removeMember, and a plain configuration change to
 * reportChange. Unless the event ended on the way, passStates finally hands the member the values
 * that belong to its_Kind. Member lookups run under the container's member lock, and the updates
 * and tree reports follow its release.
 */
#include <cstdlib>
#include <cstring>

#include "daemon/cluster/internal/EventValues.h"
#include "daemon/cluster/internal/MakeResource.h"
#include "daemon/cluster/internal/SlctCallbacks.h"
#include "daemon/cluster/internal/TreeReport.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/WqtErrors.h"

namespace {

constexpr uint32_t ERRORS_COUNT_FROM = 0x1020000;

bool nodeSelection(ResBase &container) {
  return container.getKind(true) == EQUIVALENCY &&
         static_cast<Equivalency &>(container).getMbrClass() == "VEK.PeerNode";
}

// The node of the event's node ids: that of the last id, none when it names no node.
Node *eventNode(ObjectDirectory &directory, const EventValues &values) {
  Node *node = nullptr;
  for (uint32_t i = 0; i < values.nodeIdCount; ++i) {
    unsigned long long id = values.nodeIds[i];
    node = directory.findNodeByID(&id);
  }
  return node;
}

bool differs(ResBase &member, const char *name) {
  char *stored = member.getName(false);
  // A member without a stored name does not count as different, so reportChange sends no rename
  // for it.
  const bool differ = stored != nullptr && std::strcmp(stored, name) != 0;
  std::free(stored);
  return differ;
}

}  // namespace

ErrorPtr SlctCbk::handle(ResBase &container, const mc_event_2_t &event) {
  ModelHost &host = *container.modelHost();
  if (event.mc_error.mc_errnum != 0) {
    // A selection of nothing: no member now.
    if (event.mc_error.mc_errnum == MC_ERR_NO_MATCH) return nullptr;
    // Errors of OPSTATE and CONFIGCHG selections count at every code level, those of the other
    // kinds only from ERRORS_COUNT_FROM on.
    const bool counts = its_Kind == OPSTATE || its_Kind == CONFIGCHG || host.codeEnabled(ERRORS_COUNT_FROM);
    if (!counts) {
      traceInfo(1, "%s::handleCallback() below 1.2.0.0: %s", its_Name, event.mc_error.mc_error_msg);
      return nullptr;
    }
    const char *message = event.mc_error.mc_error_msg != nullptr ? event.mc_error.mc_error_msg : "";
    return ErrorPtr(pkgError(MSG_REGISTRATION_ERROR, MSG_REGISTRATION_ERROR, its_Name, __LINE__, __FILE__, nullptr,
                             message));
  }
  const EventValues values(event);
  ClassInfo *info = host.directory().getClsInfo(cu_get_resource_class_id_1(&event.mc_rsrc_hndl));
  if (info == nullptr)
    return ErrorPtr(pkgError(MSG_UNKNOWN_CLASS_ID, MSG_UNKNOWN_CLASS_ID, its_Name, __LINE__, __FILE__, nullptr,
                             static_cast<int>(cu_get_resource_class_id_1(&event.mc_rsrc_hndl))));
  ErrorPtr error;
  const mc_event_flags_t flags = event.mc_event_flags;
  ResBase *member = nullptr;
  if (flags & MC_EVENT_IMMED_EVAL) {
    // An event without an opState does not equal the constant, so only a reported FAILED_OFFLINE
    // has its node checked. With the node gone or being deleted, no member is placed and no state
    // passed.
    if (its_Kind == OPSTATE && values.opState == WQT_OPSTATE_FAILED_OFFLINE) {
      Node *node = eventNode(host.directory(), values);
      if (node == nullptr || node->getNodeDeletion()) {
        traceInfo(1, "SlctOpStateCbk::handleCallback- Illegal Resource, Node removed but resource came back with "
                     "ASSIGN or IMMED_EVAL event flag");
        return nullptr;
      }
    }
    member = placeMember(container, event, values, error);
  } else {
    // Both lookups run under one hold of the lock, so a member moved between the two sets under
    // that lock is not missed.
    container.lockMbr();
    member = container.findMbrByRH(&event.mc_rsrc_hndl);
    if (member == nullptr) member = container.findInvalidMbrByRH(&event.mc_rsrc_hndl);
    container.unlockMbr();
    if (flags & (MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF)) {
      // A CONFIGCHG selection leaves the removal to the other kinds; either way an unassign event
      // passes no states.
      if (its_Kind != CONFIGCHG) removeMember(container, member);
      return error;
    }
    if (flags == 0 && its_Kind == CONFIGCHG) reportChange(container, member, values);
  }
  passStates(member, values);
  return error;
}

ResBase *SlctCbk::placeMember(ResBase &container, const mc_event_2_t &event, const EventValues &values,
                              ErrorPtr &error) {
  ClassInfo *info = container.modelHost()->directory().getClsInfo(cu_get_resource_class_id_1(&event.mc_rsrc_hndl));
  ResList trees;
  // The lock stays held from the lookup to the end of makeResource, so no other holder of it can
  // add the same handle in between.
  container.lockMbr();
  ResBase *member = container.findMbrByRH(&event.mc_rsrc_hndl);
  if (member == nullptr) member = container.findInvalidMbrByRH(&event.mc_rsrc_hndl);
  if (member == nullptr) {
    cu_error_t *made = nullptr;
    makeResource(&event.mc_rsrc_hndl, info, values.name, &container,
                 static_cast<int>(values.resourceType.value_or(TYPE_NOT_GIVEN)), values.nodeIds, values.nodeIdCount,
                 member, made, trees);
    error.reset(made);
  }
  // The reports below run without this lock. For a member that was already there, trees is still
  // empty.
  container.unlockMbr();
  if (member != nullptr && container.getKind(true) == EQUIVALENCY)
    static_cast<Equivalency &>(container).reportMembers();
  reportTrees(*container.modelHost(), trees);
  return member;
}

void SlctCbk::removeMember(ResBase &container, ResBase *member) {
  if (member == nullptr) return;
  if (container.getKind(true) == EQUIVALENCY) {
    auto &equivalency = static_cast<Equivalency &>(container);
    if (nodeSelection(container)) {
      static_cast<Node *>(member)->WQTUpd(CHG_DELETE, &equivalency);
    } else {
      static_cast<Resource *>(member)->WQTUpd(CHG_DELETE, &equivalency);
    }
  } else if (container.getKind(true) == RESOURCE) {
    // The constituent's new aggregate: none.
    static_cast<Resource *>(member)->WQTUpd(CHG_DELETE, static_cast<Resource *>(nullptr));
  }
}

void SlctCbk::reportChange(ResBase &container, ResBase *member, const EventValues &values) {
  if (member == nullptr) return;
  if (member->getKind() == RESOURCE) {
    auto *resource = static_cast<Resource *>(member);
    Resource *present = resource->getAggregate();
    // A null here has two causes, told apart below by values.aggregate: the event names no
    // aggregate, or it names one the directory does not know.
    Resource *named = values.aggregate != nullptr ? static_cast<Resource *>(container.modelHost()->directory().findRsrcByRH(
                                                        LISTMGDRSRC, values.aggregate))
                                                  : nullptr;
    // With present aggregate A, an event naming a known B gives CHG_REPLACE, one naming none gives
    // CHG_DELETE, and one naming A or an unknown handle gives nothing. Without a present
    // aggregate, a known B gives CHG_ADD.
    if (present == nullptr && named != nullptr) {
      resource->WQTUpd(CHG_ADD, named);
    } else if (present != nullptr && values.aggregate == nullptr) {
      // It only leaves the present aggregate: its new one is none.
      resource->WQTUpd(CHG_DELETE, static_cast<Resource *>(nullptr));
    } else if (present != nullptr && named != nullptr && named != present) {
      resource->WQTUpd(CHG_REPLACE, named);
    }
  }
  // The name check does not depend on the aggregate, so one event can send two updates.
  if (values.name == nullptr || !differs(*member, values.name)) return;
  if (nodeSelection(container)) {
    static_cast<Node *>(member)->WQTUpd(CHG_REPLACE, values.name);
  } else if (member->getKind() == RESOURCE) {
    static_cast<Resource *>(member)->WQTUpd(CHG_REPLACE, values.name);
  }
}

// Accepts a null member, since handle can arrive here after a lookup or creation that gave none.
void SlctCbk::passStates(ResBase *member, const EventValues &values) {
  if (member == nullptr || member->getKind() != RESOURCE) return;
  auto *resource = static_cast<Resource *>(member);
  // Only the values of the selection's own kind are taken, even if the event carries more.
  switch (its_Kind) {
    case OPSTATE:
      if (values.onlineTimeOut != 0) resource->setOnlineTO(values.onlineTimeOut);
      if (values.opState) resource->setState(static_cast<wqt_opstate_t>(*values.opState));
      break;
    case CONFIGCHG:
      if (values.onlineTimeOut != 0) resource->setOnlineTO(values.onlineTimeOut);
      break;
    case MOVESTATE:
      if (values.moveState) {
        resource->setMoveFromNodes(values.moveFromNodes, values.moveFromCount);
        resource->setMoveState(static_cast<zv_movestate_t>(*values.moveState), true);
      }
      break;
    case QUORUMSTATE:
      if (values.quorumState) resource->setOpQuorumState(*values.quorumState, true);
      break;
  }
}
