/*
 * Gives the daemon's other parts one object through which they reach its process-wide ones: the
 * central object, the peer protocol, the timer worker, the engine queue and the resource manager
 * daemon. Methods that depend on such an object test its pointer at the moment of the call, and
 * when it is unset they do nothing or answer false, 0 or an empty string. The protocol and control
 * pointers are atomics, loaded once into a local so that the test and the use see the same object.
 */
#include "daemon/core/internal/TOLVAHost.h"

#include <pthread.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelDaemon.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/peer/Message.h"
#include "daemon/peer/OldConfigSaver.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelSysMsg.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/Worker.h"
#include "platform/base/NodePath.h"
#include "platform/gs/GSController.h"
#include "platform/rmf/RMDaemon.h"
#include "platform/rmf/RMRccp.h"

// Null until the TOLVA constructor makes the host; one that already exists is kept.
TOLVAHost *gpTOLVAHost = nullptr;

// The line and file handed on are those of this wrapper, so the record points here and not at the
// caller.
void TOLVAHost::die(int code) { ::die(code, __LINE__, __FILE__); }

void TOLVAHost::exitNoRestart(int code) {
  if (pRMDaemon) pRMDaemon->exitNoRestart(code);
}

void TOLVAHost::queueStartProtocol() {
  // With no protocol set the order is dropped, not kept for later.
  if (PeerProtocol *protocol = protocol_.load()) protocol->queueOrder(START_QUEUED_PROTOCOL);
}

void TOLVAHost::pause(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

bool TOLVAHost::isMaster() { return gpTOLVA && gpTOLVA->isMaster(); }

// The text goes in as an argument of "%s", so a percent sign inside it is not taken for a format.
void TOLVAHost::trace(const std::string &text) { traceInfo(1, "%s", text.c_str()); }

void TOLVAHost::sysLog(int messageNumber) {
  log_sysmsg(messageNumber, __FILE__, __LINE__, TOLVA_INSTALLED_VN_STR, 1, nullptr, 0, nullptr);
}

void TOLVAHost::exitProcess(int status) {
  if (pRMDaemon) pRMDaemon->exitLoop(status);
}

void TOLVAHost::sysLogText(int messageNumber, const std::string &insert) {
  // The variable arguments are pairs of a type tag and a value, closed by SYSMSG_END; a tag that
  // does not fit its value would make the reader misread the list.
  log_sysmsg2(messageNumber, __FILE__, __LINE__, TOLVA_INSTALLED_VN_STR, 1, SYSMSG_STRING, insert.c_str(), SYSMSG_END);
}

void TOLVAHost::sysLogNumbers(int messageNumber, const std::vector<int> &values) {
  switch (values.size()) {
    // An empty list has no values[0] to read, so it takes the form without inserts.
    case 0: return sysLog(messageNumber);
    case 1:
      log_sysmsg2(messageNumber, __FILE__, __LINE__, TOLVA_INSTALLED_VN_STR, 1, SYSMSG_INT, values[0], SYSMSG_END);
      return;
    // Two or more values end here and the first two are logged; for {4, 7, 9} the inserts are 4
    // and 7.
    default:
      log_sysmsg2(messageNumber, __FILE__, __LINE__, TOLVA_INSTALLED_VN_STR, 1, SYSMSG_INT, values[0], SYSMSG_INT,
                  values[1], SYSMSG_END);
  }
}

// The leading :: reaches the free function; without it the method would call itself without end.
void TOLVAHost::postStatus() { ::postStatus(); }

void TOLVAHost::initRccp() {
  if (gpTOLVA) gpTOLVA->initRccp();
}

void TOLVAHost::verifyConfig() {
  if (gpTOLVA) gpTOLVA->verifyConfig();
}

void TOLVAHost::masterChanged() {
  if (gpTOLVA) gpTOLVA->masterChanged();
}

void TOLVAHost::createCmdThread() {
  if (gpTOLVA) gpTOLVA->createCmdThread();
}

void TOLVAHost::startEngine(bool first) {
  if (gpTOLVA) gpTOLVA->startEngine(first);
}

void TOLVAHost::queueEngineWork(int reason) {
  // Both pointers are tested before the work is allocated, so an early return leaves nothing to
  // free.
  if (!gpTOLVA || !gpKARVQ) return;
  // PEER_SET_QUORUM is the one reason with its own call; any other reason becomes REPORT_STATE.
  int call = reason == PEER_SET_QUORUM ? SET_QUORUM : REPORT_STATE;
  gpKARVQ->enqueue(new ResWork(gpTOLVA, call), false);
}

void TOLVAHost::updAutomation(bool on) {
  if (gpTOLVA) gpTOLVA->updAutomation(on);
}

void TOLVAHost::replicateAVN() {
  if (TOLVAControlRccp *control = pTOLVAControlRccp.load()) control->replicateAVN();
}

void TOLVAHost::refreshManagedResources() {
  if (gpTOLVA) gpTOLVA->refreshManagedResources();
}

void TOLVAHost::createNewConfig() {
  if (gpTOLVA) gpTOLVA->createNewRsrc();
}

void TOLVAHost::applyRequest(const char *body, size_t length) {
  if (gpTOLVA) gpTOLVA->applyRequest(body, length);
}

void TOLVAHost::requestNotApplied(const char *body, size_t length) {
  if (gpTOLVA) gpTOLVA->requestNotApplied(body, length);
}

bool TOLVAHost::requestUserFields() { return gpTOLVA && gpTOLVA->codeEnabled(CODE_LEVEL_1_2_0_4); }

void TOLVAHost::refreshDORVActiveVersion() {
  uint32_t version = 0;
  dorv_gscl_V1::GSController *controller = controller_.load();
  // The global is written only after HA_GS_OK, so a missing controller or a failed query leaves
  // the earlier version in place instead of 0.
  if (controller && controller->getActiveVersion(version) == dorv_gscl_V1::HA_GS_OK) gDORVActiveVersion = version;
}

void TOLVAHost::setTOLVAActiveVersion(uint32_t version) {
  if (gpTOLVA) gpTOLVA->setTOLVAActiveVersion(version);
}

void TOLVAHost::setNewCfgInit(bool on) {
  if (gpTOLVA) gpTOLVA->setNewCfgInit(on);
}

void TOLVAHost::endVerification() {
  if (gpTOLVA) gpTOLVA->verification().setInVerify(false);
}

bool TOLVAHost::engineStarted() { return gpTOLVA && gpTOLVA->getStarted(); }

// Clears the started flag and the automation flag together; engineStarted then answers false until
// the flag is set again.
void TOLVAHost::engineRestarts() {
  if (!gpTOLVA) return;
  gpTOLVA->setStarted(false);
  gpTOLVA->setKARVAutomation(false);
}

bool TOLVAHost::inSession() { return gpTOLVA && gpTOLVA->getInSession(); }

int32_t TOLVAHost::subscriberCount() { return Node::getSubscriberCt(); }

void TOLVAHost::scheduleWork(WorkBlock *work) { schedule(work); }

void TOLVAHost::startTimer(TimeBlock *timer) {
  if (gpTimerWorkerThread) gpTimerWorkerThread->startTimer(timer, false);
}

// False also stands for a worker thread that does not exist.
bool TOLVAHost::testTimer(TimeBlock *timer, bool lock) {
  return gpTimerWorkerThread && gpTimerWorkerThread->testTimer(timer, lock);
}

void TOLVAHost::unLockTimer(TimeBlock *timer) {
  if (gpTimerWorkerThread) gpTimerWorkerThread->unLockTimer(timer);
}

void TOLVAHost::cancelTimer(TimeBlock *timer) {
  if (gpTimerWorkerThread) gpTimerWorkerThread->cancelTimer(timer, false);
}

bool TOLVAHost::updAllowed(bool wqt) { return gpTOLVA && gpTOLVA->updAllowed(wqt); }

bool TOLVAHost::replicationError() { return gpTOLVA && gpTOLVA->getUpdInvalid(); }

// 0 stands for no central object here, so callers cannot take it for a real node number.
uint32_t TOLVAHost::myNodeNum() { return gpTOLVA ? gpTOLVA->getMyNodeNum() : 0; }

// The message is owned from here on: without a protocol it is freed when the method returns.
void TOLVAHost::sendMsg(std::unique_ptr<Message> message) {
  if (PeerProtocol *protocol = protocol_.load()) protocol->sendMsg(std::move(message));
}

void TOLVAHost::sendState(uint64_t cvn) {
  if (PeerProtocol *protocol = protocol_.load()) protocol->sendState(cvn);
}

bool TOLVAHost::holdJoinsIfAlone() {
  // preventJoin has a side effect, so it comes after these tests: with a member count of 2 the
  // method returns before joins are touched. After a true answer, allowJoin is the counterpart
  // call.
  if (!gpTOLVA || !gpSelf || gpTOLVA->getMemberCount() != 1) return false;
  // preventJoin answers false when no join is in progress, and then holds joins off.
  return !gpSelf->preventJoin();
}

void TOLVAHost::allowJoin() {
  if (gpSelf) gpSelf->allowJoin();
}

void TOLVAHost::schedule(WorkBlock *work) {
  if (gpTimerWorkerThread) gpTimerWorkerThread->scheduleWork(work, false);
}

bool TOLVAHost::onWorkerThread() {
  // pthread_t is an opaque type, so ids are compared with pthread_equal and not with ==.
  return gpTimerWorkerThread && pthread_equal(gpTimerWorkerThread->threadId(), pthread_self());
}

std::string TOLVAHost::oldConfigPath() {
  if (!gpTOLVA) return "";
  // A system path of this node, in the daemon's log folder, which is made when missing.
  const std::string path = dorv_base::node_path(gpTOLVA->getSvConfigFn());
  // The cluster name has to pass the check before directories are made; if it does not, the path
  // is still returned but nothing is created.
  if (!path.empty() && isSafeClusterName(gMyClusterName)) {
    std::error_code error;
    // This overload reports through error instead of throwing. The error is not passed on, so a
    // caller notices a missing folder only when it uses the path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  }
  return path;
}

std::string TOLVAHost::clusterName() { return gMyClusterName; }

void TOLVAHost::setInMigration(bool on) {
  if (gpTOLVA) gpTOLVA->setInMigration(on);
}
