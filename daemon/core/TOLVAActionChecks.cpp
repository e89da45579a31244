// The central object's check of an engine order, the first of the chain: only the master's
// engine orders (an engine left running on a daemon that stopped being the master must not
// act beside the new master's); an online needs
// quorum (unless the target's floating aggregate keeps quorum of its own) and the WQT
// session; only online, offline and reset are orders; and the target must be a resource on
// a node, whose node's check decides. The engine is told of a quorum or session it has not
// heard of yet when an online is refused for it.
#include <cstdlib>
#include <memory>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Action.h"
#include "daemon/model/EngineQueue.h"
#include "daemon/model/Node.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The code level from which a floating resource may keep its own operational quorum.
constexpr uint32_t CODE_LEVEL_1_2 = 0x01020000;

// The target's aggregate, held, read under the target's lock (none when it has none).
Resource *heldAggregate(ResBase *target) {
  std::lock_guard<std::mutex> guard(target->its_Lock);
  Resource *aggregate = target->its_pAggr;
  return aggregate != nullptr && aggregate->holdForWalk() ? aggregate : nullptr;
}

// The node of a resource target, held; none for a target of another kind or a resource
// without a node.
Node *heldNode(ResBase *target) {
  if (target->getKind() != RESOURCE) return nullptr;
  auto *resource = static_cast<Resource *>(target);
  std::lock_guard<std::mutex> guard(resource->its_Lock);
  Node *node = resource->getNode();
  return node != nullptr && node->holdForWalk() ? node : nullptr;
}

// SET_QUORUM or SET_SESSION with its values, in the calling thread's sequence.
void tellEngine(EngineQueue *queue, karv_calls_t call, bool first, bool second = false) {
  if (queue == nullptr) return;
  KarvArgs args;
  args.a = karvInt(first);
  args.b = karvInt(second);
  queue->invokeKARV(call, false, args);
}

}  // namespace

bool TOLVA::isActionValid(Action *action) {
  if (its_EngineRetired) {
    traceInfo(1, "TOLVA::isActionValid() not the master: the order is refused");
    return refuseAction(action, NOT_IN_QUORUM_RC);
  }
  ResBase *target = action->getTarget();
  if (target == nullptr) {
    traceError("TOLVA::isActionValid() an order without a target is refused");
    return refuseAction(action, INVALID_RESOURCE_RC);
  }
  if (action->requestedAction == ACT_SEND_ONLINE) {
    bool resourceQuorum = false;
    if (codeEnabled(CODE_LEVEL_1_2)) {
      if (Resource *aggregate = heldAggregate(target)) {
        resourceQuorum =
            aggregate->getType() == WQT_TYPE_FLOATING && aggregate->getOpQuorumState() != RBOQ_NOT_SUPPORTED;
        aggregate->decRef(false);
      }
    }
    const ClusterRole::View role = its_Role.snapshot();
    if (!resourceQuorum && !role.inQuorum) {
      bool report;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        report = role.inQuorum != its_ReportedQuorum || role.inPendingQuorum != its_ReportedPendingQuorum;
        its_ReportedQuorum = role.inQuorum;
        its_ReportedPendingQuorum = role.inPendingQuorum;
      }
      refuseAction(action, NOT_IN_QUORUM_RC);
      if (report) tellEngine(engineQueue(), SET_QUORUM, role.inQuorum, role.inPendingQuorum);
      return false;
    }
    const bool inSession = its_InSession.load();
    if (!inSession) {
      bool report;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        report = inSession != its_ReportedSession;
        its_ReportedSession = inSession;
      }
      refuseAction(action, LOST_SESSION_RC);
      if (report) tellEngine(engineQueue(), SET_SESSION, inSession);
      return false;
    }
  }
  switch (action->requestedAction) {
    case ACT_SEND_ONLINE:
    case ACT_SEND_OFFLINE:
    case ACT_SEND_RESET: break;
    default: return refuseAction(action, INVALID_REQUEST_RC);
  }
  // The kind first: nodes and equivalencies are linked to the engine's cluster too.
  Node *node = heldNode(target);
  if (node == nullptr) {
    std::unique_ptr<char, decltype(&std::free)> name(target->getName(), &std::free);
    traceError("TOLVA::isActionValid() an order for %s, %s, is refused", name != nullptr ? name.get() : "",
               target->getKind() == RESOURCE ? "a resource without a node" : "which is not a resource");
    return refuseAction(action, INVALID_RESOURCE_RC);
  }
  const bool valid = node->isActionValid(action);
  node->decRef(false);
  return valid;
}
