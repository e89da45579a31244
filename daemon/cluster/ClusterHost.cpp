/*
 * Passes the steps of the cluster's reading on to the peer protocol, the host-membership
 * subscriber and the control class. The protocol steps fetch the protocol from the central object
 * for each call and do nothing but trace when it has none. The host and the die function in use
 * sit in two atomics that can be replaced at run time, each with the daemon's own as its default.
 */
#include "daemon/cluster/ClusterHost.h"

#include <atomic>
#include <exception>

#include "daemon/core/OmbrelRmcp.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/TOLVAControlRccp.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

ClusterHost daemonHost;
std::atomic<ClusterHost *> installedHost{nullptr};
std::atomic<ClusterDieFunction> dieFunction{&die};

PeerProtocol *protocolOf(TOLVA &tolva, const char *step) {
  PeerProtocol *protocol = tolva.getProtocol();
  if (protocol == nullptr) traceInfo(1, "ClusterHost: no peer protocol for %s", step);
  return protocol;
}

}  // namespace

void setClusterHost(ClusterHost *host) { installedHost = host; }

// One load serves both the test and the dereference, so a concurrent setClusterHost cannot slip a
// null in between. Null selects daemonHost.
ClusterHost &clusterHost() {
  ClusterHost *host = installedHost.load();
  return host ? *host : daemonHost;
}

// Null restores die, so clusterDie has a function to call whatever is passed here.
void setClusterDie(ClusterDieFunction function) { dieFunction = function ? function : &die; }

void clusterDie(int code, unsigned line, const char *file) { dieFunction.load()(code, line, file); }

void ClusterHost::join(TOLVA &tolva) {
  if (tolva.isJoined()) return;
  // The join needs a provider as well as a protocol; a missing provider skips it without a trace.
  if (PeerProtocol *protocol = protocolOf(tolva, "the join"); protocol && tolva.getProvider()) protocol->Join();
}

void ClusterHost::calculateQuorum(TOLVA &tolva) {
  if (PeerProtocol *protocol = protocolOf(tolva, "the quorum counts")) protocol->calculateQuorum();
}

void ClusterHost::plusTotalNodeCnt(TOLVA &tolva) {
  if (PeerProtocol *protocol = protocolOf(tolva, "a new node")) protocol->plusTotalNodeCnt();
}

void ClusterHost::minusTotalNodeCnt(TOLVA &tolva) {
  if (PeerProtocol *protocol = protocolOf(tolva, "an undefined node")) protocol->minusTotalNodeCnt();
}

void ClusterHost::updateQuorumState(TOLVA &tolva, uint32_t state) {
  if (PeerProtocol *protocol = protocolOf(tolva, "the quorum state")) protocol->updateQuorumState(state);
}

nodeState_t ClusterHost::nodeRegister(Node *node, uint32_t nodeNum) {
  TOLVASubscriber *subscriber = gpGroup ? gpGroup->getSubscriber() : nullptr;
  if (subscriber == nullptr) {
    traceInfo(2, "ClusterHost: no host-membership subscriber for node %u", nodeNum);
    return NO_STATE;
  }
  return subscriber->nodeRegister(node, nodeNum, nullptr);
}

// A result of 0 stands for a missing control point as well as for a control class that raised an
// exception; only the trace tells them apart. The exception ends here, so the caller's start-up
// goes on.
uint32_t ClusterHost::readActiveVersion() {
  if (pRmcp == nullptr) {
    traceInfo(1, "ClusterHost: no resource manager control point for the active version");
    return 0;
  }
  try {
    TOLVAControlRccp control(pRmcp);
    return control.readActiveVersionClassAttr();
  } catch (const std::exception &e) {
    traceError("ClusterHost: the control class cannot be opened: %s", e.what());
    return 0;
  }
}

void ClusterHost::verifyConfigComplete(TOLVA &tolva) {
  if (PeerProtocol *protocol = protocolOf(tolva, "VERIFY_CONFIG_COMPLETE")) protocol->queueOrder(VERIFY_CONFIG_COMPLETE);
}
