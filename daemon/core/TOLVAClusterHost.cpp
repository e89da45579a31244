/*
 * Serves the reading of the cluster by passing its calls to the central object, or to a
 * collaborator looked up afresh on each call, so nothing is cached here. Values and directories
 * are plain forwards. Steps for the peer protocol share one lookup; when it finds none, the step
 * is dropped, not kept for later, and the caller is not told. Calls that must return a result fall
 * back to NO_STATE or 0.
 */
#include "daemon/core/TOLVAClusterHost.h"

#include <exception>

#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/Provider.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The step text is used only in the trace; callers must test the result for null.
PeerProtocol *protocolOf(TOLVA &tolva, const char *step) {
  PeerProtocol *protocol = tolva.getProtocol();
  if (protocol == nullptr) traceInfo(1, "ClusterHost: no peer protocol for %s", step);
  return protocol;
}

}  // namespace

ObjectDirectory &TOLVAClusterHost::directory() { return tolva_.directory(); }

ModelHost &TOLVAClusterHost::modelHost() { return tolva_.modelHost(); }

void TOLVAClusterHost::setQuorumType(uint32_t type) { tolva_.setQuorumType(type); }

uint32_t TOLVAClusterHost::getQuorumType() { return tolva_.getQuorumType(); }

void TOLVAClusterHost::setNodeCnt(int count) { tolva_.setNodeCnt(count); }

int32_t TOLVAClusterHost::getTotalNodeCnt() { return tolva_.getTotalNodeCnt(); }

int32_t TOLVAClusterHost::getQuorumCt() { return tolva_.getQuorumCt(); }

int32_t TOLVAClusterHost::getStartupQuorumCt() { return tolva_.getStartupQuorumCt(); }

void TOLVAClusterHost::setTOLVAclass(int index, int classId) { tolva_.setTOLVAclass(index, classId); }

uint16_t TOLVAClusterHost::getTOLVAclass(int index) { return tolva_.getTOLVAclass(index); }

void TOLVAClusterHost::setDefaultEqu(Equivalency *equivalency) { tolva_.setDefaultEqu(equivalency); }

Equivalency *TOLVAClusterHost::getDefaultEqu() { return tolva_.getDefaultEqu(); }

bool TOLVAClusterHost::codeEnabled(uint32_t code) { return tolva_.codeEnabled(code); }

// The start-up's last error is the central object's error slot, written only on the init
// thread.
void TOLVAClusterHost::keepStartupError(cu_error_t *error) {
  // The old error is fetched before the slot is overwritten and released only afterwards, since
  // setError() leaves the release to this method.
  cu_error_t *previous = tolva_.getError();
  tolva_.setError(error);
  if (previous != nullptr) cu_rel_error_1(previous);
}

void TOLVAClusterHost::postStatus() {
  // The leading :: is needed: without it the call would find this method again and recurse without
  // end. An instance other than the global one posts nothing.
  if (gpTOLVA == &tolva_) ::postStatus();
}

void TOLVAClusterHost::join() {
  // Tested before the lookup, so a repeated join neither acts nor traces. Joining then needs both
  // the protocol and the provider.
  if (tolva_.isJoined()) return;
  if (PeerProtocol *protocol = protocolOf(tolva_, "the join"); protocol && tolva_.getProvider()) protocol->Join();
}

void TOLVAClusterHost::calculateQuorum() {
  if (PeerProtocol *protocol = protocolOf(tolva_, "the quorum counts")) protocol->calculateQuorum();
}

void TOLVAClusterHost::plusTotalNodeCnt() {
  if (PeerProtocol *protocol = protocolOf(tolva_, "a new node")) protocol->plusTotalNodeCnt();
}

void TOLVAClusterHost::minusTotalNodeCnt() {
  if (PeerProtocol *protocol = protocolOf(tolva_, "an undefined node")) protocol->minusTotalNodeCnt();
}

void TOLVAClusterHost::updateQuorumState(uint32_t state) {
  if (PeerProtocol *protocol = protocolOf(tolva_, "the quorum state")) protocol->updateQuorumState(state);
}

void TOLVAClusterHost::verifyConfigComplete() {
  // Goes through the protocol's order queue, unlike the direct calls above.
  if (PeerProtocol *protocol = protocolOf(tolva_, "VERIFY_CONFIG_COMPLETE")) protocol->queueOrder(VERIFY_CONFIG_COMPLETE);
}

void TOLVAClusterHost::providerRegister(Node *node, uint32_t nodeNum) {
  if (Provider *provider = tolva_.getGroupMember()) provider->Register(node, nodeNum);
}

nodeState_t TOLVAClusterHost::nodeRegister(Node *node, uint32_t nodeNum) {
  // The subscriber comes from the global group, not from the central object; a missing group and a
  // missing subscriber both end in NO_STATE.
  TOLVASubscriber *subscriber = gpGroup ? gpGroup->getSubscriber() : nullptr;
  if (subscriber == nullptr) {
    traceInfo(2, "ClusterHost: no host-membership subscriber for node %u", nodeNum);
    return NO_STATE;
  }
  return subscriber->nodeRegister(node, nodeNum, nullptr);
}

// Read through the control class's control point, which the daemon keeps from now on.
uint32_t TOLVAClusterHost::readActiveVersion() {
  TOLVAControlRccp *control = tolva_.initTOLVAControlRccp();
  if (control == nullptr) {
    traceInfo(1, "ClusterHost: no control class control point for the active version");
    // To the caller, 0 is the only sign that no version could be read.
    return 0;
  }
  return control->readActiveVersionClassAttr();
}

// The caller's own line and file are passed through, not this forwarder's.
void TOLVAClusterHost::die(int code, unsigned line, const char *file) { ::die(code, line, file); }
