/*
 * Follows host membership through a group subscription and tells Node objects when their node
 * joins or leaves. A register with entries per node number, guarded by nodeGrpMutex, links the two
 * sides, which may arrive in either order: nodeRegister attaches an object, and subscribeCb passes
 * membership changes to updateNodeMbrs. Node methods that act on a join or leave run after the
 * mutex is released.
 */
#include "daemon/peer/TOLVASubscriber.h"

#include <cstring>
#include <exception>

#include "daemon/model/Node.h"
#include "daemon/support/Die.h"

using namespace dorv_gscl_V1;

TOLVASubscriber::TOLVASubscriber(GSController &controller, const char *groupName, ProviderHost &host)
    : GSSubscriber(controller, groupName, HA_GS_SUBSCRIBE_DELTAS_ONLY), its_Host(host) {}

// Stops deliveries while the register and its mutex still exist, as the callbacks use both.
TOLVASubscriber::~TOLVASubscriber() { stopDeliveries(); }

ha_gs_rc_t TOLVASubscriber::subscribeGroup() {
  const ha_gs_rc_t rc = GSSubscriber::subscribeGroup();
  if (rc != HA_GS_OK) its_Host.trace(std::string("TOLVASubscriber::subscribeGroup() failed: ") + ha_gs_rc_name(rc));
  return rc;
}

// The caller must hold nodeGrpMutex, also for as long as it uses the iterator.
std::list<CBNodeRegister>::iterator TOLVASubscriber::locateNode(uint32_t nodeNum) {
  for (auto it = listNodeRegister.begin(); it != listNodeRegister.end(); ++it)
    if (it->nodeid == nodeNum) return it;
  return listNodeRegister.end();
}

nodeState_t TOLVASubscriber::nodeRegister(Node *object, uint32_t nodeNum, const char *how) {
  dorv_base::MutexLock lock(nodeGrpMutex);
  auto it = locateNode(nodeNum);
  if (it != listNodeRegister.end() && object) {
    it->pObj = object;
    it->reported = 1;
    // No reference is taken here. With JOIN_STATE, joinRef counts the join's reference as already
    // held: a repeated join takes none and the next leave releases one, so the caller must account
    // for it.
    it->joinRef = it->state == JOIN_STATE;
    return it->state;
  }
  CBNodeRegister entry{object, nodeNum, NO_STATE, 0, false};
  // Without an object, a how other than "leaving", null included, records a join.
  if (!object) entry.state = how && std::strcmp(how, "leaving") == 0 ? LEAVE_STATE : JOIN_STATE;
  listNodeRegister.push_back(entry);
  return entry.state;
}

void TOLVASubscriber::nodeUnRegister(uint32_t nodeNum) {
  dorv_base::MutexLock lock(nodeGrpMutex);
  auto it = locateNode(nodeNum);
  if (it != listNodeRegister.end()) listNodeRegister.erase(it);
}

std::optional<CBNodeRegister> TOLVASubscriber::entryOf(uint32_t nodeNum) {
  dorv_base::MutexLock lock(nodeGrpMutex);
  auto it = locateNode(nodeNum);
  if (it == listNodeRegister.end()) return std::nullopt;
  return *it;
}

size_t TOLVASubscriber::entryCount() {
  dorv_base::MutexLock lock(nodeGrpMutex);
  return listNodeRegister.size();
}

void TOLVASubscriber::subscribeCb(const ha_gs_subscription_notification_t &n) {
  try {
    const uint32_t type = n.gs_subscription_type;
    // The type is a bit mask and only the first matching branch runs, so the fatal bits are tested
    // first and a full membership goes before the deltas.
    if (type & (HA_GS_SUBSCRIPTION_DISSOLVED | HA_GS_SUBSCRIPTION_GS_HAS_DIED)) {
      its_Host.trace("TOLVASubscriber::subscribeCb() host membership dissolved or group services died");
      its_Host.exitNoRestart(EXIT_NO_RESTART);
    } else if (type & HA_GS_SUBSCRIPTION_MEMBERSHIP) {
      updateNodeMbrs("initial", n.gs_current_membership);
    } else if (type & HA_GS_SUBSCRIPTION_DELTA_JOIN) {
      updateNodeMbrs("joining", n.gs_changing_members);
    } else if (type & HA_GS_SUBSCRIPTION_DELTA_LEAVE) {
      updateNodeMbrs("leaving", n.gs_changing_members);
    } else {
      its_Host.trace("TOLVASubscriber::subscribeCb() subscription type " + std::to_string(type));
    }
  } catch (const std::exception &e) {
    // Ends exceptions here, so they do not travel back into the code that delivers the
    // notification.
    its_Host.trace(std::string("TOLVASubscriber::subscribeCb() caught: ") + e.what());
  }
}

void TOLVASubscriber::updateNodeMbrs(const char *how, const ha_gs_membership_t &membership) {
  const bool leaving = std::strcmp(how, "leaving") == 0;
  for (size_t i = 0; i < membership.size(); ++i) {
    const uint32_t nodeNum = ha_gs_provider_node(membership[i]);
    if (i == 0 && std::strcmp(how, "initial") == 0)
      its_Host.trace("TOLVASubscriber: host membership leader is node " + std::to_string(nodeNum));
    Node *node = nullptr;
    bool releaseJoinRef = false;
    {
      dorv_base::MutexLock lock(nodeGrpMutex);
      auto it = locateNode(nodeNum);
      if (it == listNodeRegister.end()) {
        listNodeRegister.push_back({nullptr, nodeNum, leaving ? LEAVE_STATE : JOIN_STATE, 0, false});
        // No object is known yet, so the state is only noted; nodeRegister returns it when the
        // object arrives.
        continue;
      }
      it->state = leaving ? LEAVE_STATE : JOIN_STATE;
      it->reported = 1;
      node = it->pObj;
      // One reference per join the object was told of: a repeated join takes none, and a
      // leave releases only the one a join took.
      if (node && leaving) {
        releaseJoinRef = it->joinRef;
        it->joinRef = false;
      } else if (node && !it->joinRef) {
        // Done under the mutex so that the count and joinRef change together.
        node->upRef(false, false);
        it->joinRef = true;
      }
    }
    // From here the mutex is free, so nodeJoin and nodeLeave may call back into the register.
    if (!node) continue;
    if (leaving) {
      node->nodeLeave();
      // Released only after nodeLeave, so this reference keeps the object alive during that call.
      if (releaseJoinRef) node->decRef(false);
    } else {
      node->nodeJoin();
    }
  }
}

void TOLVASubscriber::delayedErrorCb(const ha_gs_delayed_error_notification_t &n) {
  its_Host.trace("TOLVASubscriber::delayedErrorCb() rc " + std::to_string(n.gs_delayed_rc));
  // An unknown group gets only the first trace line, not this one.
  if (n.gs_delayed_rc != HA_GS_UNKNOWN_GROUP && n.gs_delayed_rc != HA_GS_OK)
    its_Host.trace("Delayed error on subscription");
}
