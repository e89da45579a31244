/*
 * Passes row changes on to class and resource control points, phase by phase: Applied comes first,
 * then Committed or Aborted settles the change. Each method finds the class control point by name
 * and does nothing when there is none. Adding a resource makes its control point at Applied, while
 * deleting destroys it only at Committed, so an abort can go back. Commits of resource rows also
 * notify the watchers; class changes do not.
 */
#include "platform/rmf/internal/RMRowApplier.h"

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRmcp.h"

namespace dorv_rmf2v {

RMRccp *RMRowApplier::classOf(const dorv_rmf::RMClassDef &classDef) {
  return rmcp_.getRccp(classDef.pClassName);
}

namespace {
// Tells the watchers of the class (the WQT reporter) that a committed row made, changed or
// removed the resource: its values are read again once the row is in the table.
void committed(RMRmcp &rmcp, const dorv_rmf::RMClassDef &classDef, RMNotificationKind kind,
               const zv_resource_handle_t &handle) {
  RMNotification n;
  n.kind = kind;
  n.className = classDef.pClassName;
  n.handles.push_back(handle);
  rmcp.notify(n);
}
}  // namespace

void RMRowApplier::resourceAdded(RMUpdatePhase phase, uint32_t, const dorv_rmf::RMClassDef &classDef,
                                 const zv_resource_handle_t &handle, const rm_attribute_value_t *values,
                                 uint32_t count) {
  RMRccp *rccp = classOf(classDef);
  if (!rccp) return;
  switch (phase) {
    case RMUpdatePhase::Applied:
      // A control point that already exists for the handle is kept. When createRCP returns null
      // nothing is added, yet the class still hears of the row.
      if (!rccp->findRcpByHandle(&handle)) {
        if (RMRcp *rcp = rccp->createRCP(&handle, values, count)) rccp->addRcp(rcp);
      }
      rccp->newResourceApplied(&handle, values, count);
      break;
    case RMUpdatePhase::Committed:
      rccp->newResourceCommitted(&handle, values, count);
      // Sent after the class took the commit, because a watcher may read the values as soon as it
      // is told.
      committed(rmcp_, classDef, RMNotificationKind::ResourcesDefined, handle);
      break;
    case RMUpdatePhase::Aborted:
      // Takes back the control point that Applied added.
      rccp->destroyRcp(&handle);
      rccp->newResourceAborted(&handle, values, count);
      break;
  }
}

void RMRowApplier::resourceChanged(RMUpdatePhase phase, uint32_t, const dorv_rmf::RMClassDef &classDef,
                                   const zv_resource_handle_t &handle, const rm_attribute_value_t *values,
                                   uint32_t count) {
  RMRccp *rccp = classOf(classDef);
  RMRcp *rcp = rccp ? rccp->findAndReserveRcp(&handle) : nullptr;
  if (!rcp) return;
  // Takes over the reservation made by findAndReserveRcp and ends it on leaving, whichever phase
  // ran.
  RMRcpReservation reservation(rcp);
  switch (phase) {
    case RMUpdatePhase::Applied:
      rcp->chgResourceApplied(values, count);
      break;
    case RMUpdatePhase::Committed:
      rcp->chgResourceCommitted(values, count);
      // A change is announced with the same kind as a new resource; the WQT reporter tells them
      // apart by the handles it has reported before.
      committed(rmcp_, classDef, RMNotificationKind::ResourcesDefined, handle);
      break;
    case RMUpdatePhase::Aborted:
      rcp->chgResourceAborted(values, count);
      break;
  }
}

void RMRowApplier::resourceDeleted(RMUpdatePhase phase, uint32_t, const dorv_rmf::RMClassDef &classDef,
                                   const zv_resource_handle_t &handle) {
  RMRccp *rccp = classOf(classDef);
  if (!rccp) return;
  switch (phase) {
    case RMUpdatePhase::Applied:
      // The control point stays in place here, so Aborted has nothing to rebuild.
      rccp->delResourceApplied(&handle);
      break;
    case RMUpdatePhase::Committed:
      // Destroyed before the notification, which therefore carries the handle and class name and
      // no values.
      rccp->destroyRcp(&handle);
      rccp->delResourceCommitted(&handle);
      committed(rmcp_, classDef, RMNotificationKind::ResourcesUndefined, handle);
      break;
    case RMUpdatePhase::Aborted:
      rccp->delResourceAborted(&handle);
      break;
  }
}

void RMRowApplier::classChanged(RMUpdatePhase phase, uint32_t, const dorv_rmf::RMClassDef &classDef,
                                const rm_attribute_value_t *values, uint32_t count) {
  RMRccp *rccp = classOf(classDef);
  if (!rccp) return;
  switch (phase) {
    case RMUpdatePhase::Applied:
      rccp->chgClassApplied(values, count);
      break;
    case RMUpdatePhase::Committed:
      rccp->chgClassCommitted(values, count);
      break;
    case RMUpdatePhase::Aborted:
      rccp->chgClassAborted(values, count);
      break;
  }
}

}  // namespace dorv_rmf2v
