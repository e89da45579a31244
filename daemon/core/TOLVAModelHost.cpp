/*
 * Answers the calls of model objects by passing them on, mostly to the central object this adapter
 * was built with, otherwise to the daemon's global queue, update controller, migration object or
 * timer worker. The central object is held by reference and so is not tested, while the globals
 * can be null and are tested where this code dereferences them. A request body is wrapped into a
 * peer message here before it goes to the central object's sendMsg.
 */
#include "daemon/core/TOLVAModelHost.h"

#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/peer/Message.h"
#include "daemon/peer/TOLVAMigration.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"

ObjectDirectory &TOLVAModelHost::directory() { return tolva_.directory(); }

// Hands out the global as it is, null before the TOLVA constructor has made the queue, so callers
// have to test it.
EngineQueue *TOLVAModelHost::engineQueue() { return gpKARVQ; }

UpdateControl *TOLVAModelHost::updateControl() { return gpUpdCtl; }

void TOLVAModelHost::postStatus() { ::postStatus(); }

uint32_t TOLVAModelHost::getMyNodeNum() { return tolva_.getMyNodeNum(); }

void TOLVAModelHost::setMyNodeName(const char *name) { tolva_.setMyNodeName(name); }

void TOLVAModelHost::setSelf(Node *self) { tolva_.setSelf(self); }

uint32_t TOLVAModelHost::getMasterNodeNum() { return tolva_.getMasterNodeNum(); }

bool TOLVAModelHost::isMaster() { return tolva_.isMaster(); }

uint64_t TOLVAModelHost::getMasterID() { return tolva_.getMasterID(); }

bool TOLVAModelHost::sendRequestMessage(std::vector<char> body) {
  // The header carries this node's number as the sender. The size is narrowed to int32_t, so a
  // body has to stay below 2147483648 bytes.
  auto message = std::make_unique<Message>(std::make_unique<MsgHdr>(SENDREQ_MSGID, 1, tolva_.getMyNodeNum()),
                                           body.data(), static_cast<int32_t>(body.size()));
  // False when the central object has no protocol yet; the message is then freed, not kept.
  return tolva_.sendMsg(std::move(message));
}

void TOLVAModelHost::setMasterID(uint64_t id) { tolva_.setMasterID(id); }

void TOLVAModelHost::setMasterName(const char *name) { tolva_.setMasterName(name); }

Equivalency *TOLVAModelHost::getDefaultEqu() { return tolva_.getDefaultEqu(); }

bool TOLVAModelHost::updAllowed(bool wqt) { return tolva_.updAllowed(wqt); }

void TOLVAModelHost::rmvExcludedNode(Node *node, bool writeRegistry) { tolva_.rmvExcludedNode(node, writeRegistry); }

void TOLVAModelHost::nodeJoin(Node *node) { tolva_.nodeJoin(node); }

void TOLVAModelHost::nodeLeave(Node *node) { tolva_.nodeLeave(node); }

void TOLVAModelHost::providerForgetRegistration(uint32_t nodeNum) { tolva_.providerUnRegister(nodeNum); }

void TOLVAModelHost::providerUnRegister(uint32_t nodeNum) { tolva_.providerUnRegister(nodeNum); }

void TOLVAModelHost::subscriberNodeUnRegister(uint32_t nodeNum) { tolva_.subscriberNodeUnRegister(nodeNum); }

uint32_t TOLVAModelHost::getTOLVAInstallVersionNum() {
  // Falls back to the built-in version number while there is no migration object.
  return gpTOLVAMigration ? gpTOLVAMigration->getTOLVAInstallVersionNum() : TOLVA_INSTALLED_VN;
}

bool TOLVAModelHost::codeEnabled(uint32_t code) { return tolva_.codeEnabled(code); }

ModelHost::ActionTimeouts TOLVAModelHost::actionTimeouts() {
  // The braces fill the result by position, so this order must follow the one in ActionTimeouts.
  return {tolva_.getTimeout(), tolva_.getRetryCount(), tolva_.getResourceResetTimeout()};
}

void TOLVAModelHost::scheduleWork(WorkBlock *work) {
  if (gpTimerWorkerThread != nullptr) {
    gpTimerWorkerThread->scheduleWork(work, false);
    return;
  }
  // The block belongs to this method once passed in. With no worker to take it, it is deleted
  // here, so a caller must not touch it after the call in either case.
  delete work;
}

void TOLVAModelHost::regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner, bool chkCtrl) {
  tolva_.regRsrcListBySlct(selectString, className, owner, chkCtrl);
}

void TOLVAModelHost::unregister(EventRegistration registration) { tolva_.registrar().unregister(std::move(registration)); }
