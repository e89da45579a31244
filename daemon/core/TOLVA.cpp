#include "daemon/core/TOLVA.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "daemon/core/internal/KARVQThread.h"
#include "daemon/core/internal/TolvaPublisherThread.h"
#include "daemon/model/Node.h"
#include "daemon/model/TreeLock.h"
#include "daemon/peer/Provider.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelTrace.h"
#include "event/publisher/PubMQ.h"
#include "event/publisher/TolvaPublisher.h"
#include "grindle/stream/ZelStream.h"
#include "platform/rmf/RMErrors.h"

TOLVA *gpTOLVA = nullptr;

namespace {

// What die does first: a joined daemon leaves its peer group.
void leaveGroupOnDie() {
  if (!gpTOLVA || !gpTOLVA->isJoined()) return;
  traceError("die(): calling goodbyeGroup() to exit TOLVA daemon group...");
  gpTOLVA->goodbyeGroup();
}

}  // namespace

// The model host is a member: the base keeps its address only.
TOLVA::TOLVA() : ResBase(&its_ModelHost) {
  setKind(TOLVAOBJ);
  setDieLeave(&leaveGroupOnDie);
}

// The objects the daemon's constructor made for the rest of the daemon live on with the
// process; only this object's own parts end here.
TOLVA::~TOLVA() {
  // The event callbacks and the default node equivalency go while the lists still exist.
  its_Startup.releaseEventCallbacks();
  stopPublisherThread();
  if (traceHandler) zel_deleteTraceHandler(traceHandler);
  if (its_OwnTreeLock && treeLock == its_OwnTreeLock) treeLock = nullptr;
  delete its_OwnTreeLock;
}

void TOLVA::setMasterID(uint64_t id) {
  its_Role.setMasterID(id);
  traceInfo(1, "TOLVA::setMasterID() its_MasterID = 0x%llx", static_cast<unsigned long long>(id));
}

uint64_t TOLVA::getOurCVN() const {
  const ClusterRole::View role = its_Role.snapshot();
  return role.joined ? role.ourCVN : 0;
}

std::string TOLVA::getMyNodeName() const {
  dorv_base::MutexLock lock(settingsLock);
  return its_myNodeName;
}

void TOLVA::setMyNodeName(const char *name) {
  dorv_base::MutexLock lock(settingsLock);
  its_myNodeName = name ? name : "";
}

std::string TOLVA::getTOLVAActiveVersion() const {
  dorv_base::MutexLock lock(settingsLock);
  return its_pActiveTOLVAVersion;
}

void TOLVA::setTOLVAActiveVersion(uint32_t version) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", version >> 24, (version >> 16) & 0xff, (version >> 8) & 0xff,
                version & 0xff);
  dorv_base::MutexLock lock(settingsLock);
  its_ActiveTOLVAVersion = version;
  its_pActiveTOLVAVersion = text;
}

void TOLVA::setSelf(Node *self) {
  gpSelf = self;
  traceInfo(1, "TOLVA::setSelf() node number = %u", getMyNodeNum());
}

void TOLVA::log(const char *text) { traceText(1, text ? text : ""); }

void TOLVA::eventlog(const char *text) { traceText(1, text ? text : ""); }

void TOLVA::clusterIsEmpty(uint32_t mode) {
  if (mode > 2) return;
  std::lock_guard<std::mutex> guard(its_StartStopLock);
  its_Started = mode == 1;
  its_Stopping = mode == 2;
}

void TOLVA::setProvider(TOLVAProvider *provider, Provider *member) {
  its_pTOLVAgrp = provider;
  its_groupMember = member;
}

void TOLVA::goodbyeGroup() {
  if (Provider *member = its_groupMember.load()) member->goodbyeGroup();
}

int32_t TOLVA::getMemberCount() const {
  Provider *member = its_groupMember.load();
  return member ? member->getMemberCt() : 0;
}

void TOLVA::stopPublisherThread() {
  dorv_base::MutexLock lock(engineThreadsLock);
  if (!its_PublisherThread) return;
  // A stop before the publisher's loop has started is not seen by it: wait for the loop
  // (or its failure, which ends the thread by itself) a short while first.
  const DaemonTimings timings = daemonTimings();
  for (int i = 0; gpPubM && !gpPubM->queue()->started() && i < timings.publisherStartChecks; ++i)
    std::this_thread::sleep_for(timings.publisherStartPoll);
  if (gpPubM) gpPubM->stopPublish();
  its_PublisherThread.reset();
}
