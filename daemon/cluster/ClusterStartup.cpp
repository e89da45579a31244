/*
 * Reads the cluster's quorum type, node count, classes, nodes and peer domain through WQT, one
 * blocking step after another, and then joins the peers. The steps that use a batch share a
 * pattern: lock a condition bundle, set the number of answers awaited in slot 0, send, wait with a
 * limit, and abandon the bundle so that a late answer does no more work on it. Errors go to the
 * host as the start-up's last error, and only the node step can end the start-up. The registered
 * callbacks stay in its_EventCallbacks, because the requests hold plain pointers to them.
 */
#include "daemon/cluster/ClusterStartup.h"

#include <chrono>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/VerificationCount.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/NodeChanges.h"
#include "daemon/cluster/internal/NodeRgstrSlctCbk.h"
#include "daemon/cluster/internal/PeerDomainRgstrCbk.h"
#include "daemon/cluster/internal/RegistrationResponses.h"
#include "daemon/cluster/internal/SelectText.h"
#include "daemon/cluster/internal/StartupResponses.h"
#include "daemon/cluster/internal/WqtBatch.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/peer/PeerOrders.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/QuorumTypes.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"
#include "daemon/support/Worker.h"
#include "platform/base/ClockCondition.h"
#include "platform/wqt/RMACSessionV1.h"

namespace {

constexpr const char *NODE_CLASS = "VEK.PeerNode";
constexpr const char *DOMAIN_CLASS = "VEK.PeerDomain";
constexpr uint32_t QDEF_ALL_CLASSES = 1;

int secondsOf(std::chrono::seconds duration) { return static_cast<int>(duration.count()); }

// Sleeps on the process clock, so that tests run the retry in virtual time.
void pause(std::chrono::seconds duration) {
  // The mutex is local and the predicate stays false, so nothing but the deadline ends the wait.
  std::mutex mutex;
  dorv_base::ClockCondition condition;
  std::unique_lock<std::mutex> lock(mutex);
  condition.waitUntil(lock, condition.clock().monotonic() + duration, [] { return false; });
}

}  // namespace

// The configuration-manager timer: running until every node of the domain was reported;
// its expiry changes nothing and ends it.
class ClusterStartup::ConfigManagerTimer : public TimeBlock {
 public:
  ConfigManagerTimer(int seconds, ClusterStartup &startup) : TimeBlock(seconds), startup_(startup) {}
  int getReason() override { return CONFIGMGR_TO; }
  void doTime() override {
    traceInfo(1, "TOLVA: CONFIGMGR_TO expired before every node of the domain was reported");
    {
      // Clearing the pointer under the lock keeps stopCFGSDT from using a timer that is about to
      // delete itself.
      Zel_Lock lock(startup_.its_TimerLock);
      if (startup_.its_pCFGSDT == this) startup_.its_pCFGSDT = nullptr;
    }
    delete this;
  }

 private:
  ClusterStartup &startup_;
};

ClusterStartup::ClusterStartup(ClusterHost &host, VerificationCount &verification)
    : its_Host(host), its_Verification(verification) {}

ClusterStartup::~ClusterStartup() {
  releaseEventCallbacks();
  stopCFGSDT();
  // Without a worker the timer was never queued; one that fired ends in its handler.
  if (gpTimerWorkerThread == nullptr) delete its_pCFGSDT;
}

// Dropping the default node list's entry runs the deleter given in initNodes, which also clears
// the host's default equivalency.
void ClusterStartup::releaseEventCallbacks() { its_EventCallbacks.clear(); }

// The order matters: the quorum counts are worked out from the quorum type and the node count, so
// calculateQuorum comes after the steps that read them, and the join comes last, when the active
// version has been stored too.
void ClusterStartup::initConfig() {
  registerQuorumType();
  getNodeCnt();
  initClassInfo(nullptr);
  initNodes();
  if (ClassInfo *nodeClass = its_Host.directory().findClassByName(NODE_CLASS))
    its_Host.setTOLVAclass(LISTNODE, nodeClass->getClassId());
  initQuorum();
  its_Host.calculateQuorum();
  its_Host.postStatus();
  traceInfo(1, "TOLVA::initConfig() itsTotalNodeCnt = %d, its_QuorumCt = %d, its_StartupQuorumCt = %d",
            its_Host.getTotalNodeCnt(), its_Host.getQuorumCt(), its_Host.getStartupQuorumCt());
  gAVNInRegistry = its_Host.readActiveVersion();
  traceInfo(1, "TOLVA::initConfig() gAVNInRegistry = 0x%x", gAVNInRegistry.load());
  its_Host.join();
}

void ClusterStartup::registerQuorumType() {
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  // The lock is held from before the send until the wait releases it, and answers take the same
  // mutex, so none can be counted too early. Being declared after the batch, it is also released
  // before the batch lets go of the bundle.
  dorv_base::UniqueMutexLock lock(bundle.aMutex);
  bundle.setCount(0, 1);
  char *quorumType = const_cast<char *>("QuorumType");
  batch->add(std::make_unique<RMACQueryPersistentClassAttrsRequestV1>(NODE_CLASS, &quorumType, 1),
             std::make_unique<QuorumTypeEvntRgstrResp>(its_Host, batch->sharedBundle()));
  // A timeout is only recorded and the start-up goes on with the quorum type the host has. When
  // the send fails, the wait is skipped and no timeout is recorded.
  if (batch->send() &&
      bundle.waitFor(lock, secondsOf(daemonTimings().quorumTypeWait), {0}) == ConditionBundle::WaitEnd::TIMED_OUT)
    its_Host.keepStartupError(pkgError(24, 30, "TOLVA::registerQuorumType", __LINE__, __FILE__, nullptr));
  bundle.abandon(lock);
  traceInfo(1, "TOLVA::registerQuorumType() quorum type %s", getQuorumTypeStr(its_Host.getQuorumType()).c_str());
}

void ClusterStartup::getNodeCnt() {
  // There is no limit on the attempts: the start-up stays here until a request succeeds and its
  // response carries no error.
  for (;;) {
    RMACEnumerateResourcesRequestV1 request(NODE_CLASS, nullptr);
    NodeCntResp response(its_Host);
    const int rc = gpRMACSession->submitRequest(&request, &response);
    if (rc == 0 && !response.getErr()) break;
    const std::chrono::seconds retry = daemonTimings().nodeCountRetry;
    traceInfo(1, "TOLVA::getNodeCnt() no node count (0x%x), trying again in %d seconds", rc, secondsOf(retry));
    pause(retry);
  }
  auto *timer = new ConfigManagerTimer(secondsOf(daemonTimings().configManager), *this);
  {
    // The pointer is set before the timer starts. The other way round, a timer that expired at
    // once would delete itself without finding its own address here, and the pointer stored
    // afterwards would dangle.
    Zel_Lock lock(its_TimerLock);
    its_pCFGSDT = timer;
  }
  if (gpTimerWorkerThread != nullptr) gpTimerWorkerThread->startTimer(timer, false);
}

void ClusterStartup::stopCFGSDT() {
  Zel_Lock lock(its_TimerLock);
  // A timer is deleted here only while it is still queued. One that has already fired belongs to
  // its handler, which deletes it, so a second delete is avoided.
  if (its_pCFGSDT == nullptr || gpTimerWorkerThread == nullptr || !gpTimerWorkerThread->testTimer(its_pCFGSDT, true))
    return;
  gpTimerWorkerThread->cancelTimer(its_pCFGSDT, false);
  delete its_pCFGSDT;
  its_pCFGSDT = nullptr;
  traceInfo(1, "TOLVA::stopCFGSDT() every node of the domain is known");
}

// The group is ignored and the request is submitted directly. A failure is traced and does not
// stop the start-up.
void ClusterStartup::initClassInfo(RMACCommandGroupV1 *) {
  RMACQdefResClassRequestV1 request(nullptr, QDEF_ALL_CLASSES);
  QdefClsResp response(its_Host);
  const int rc = gpRMACSession->submitRequest(&request, &response);
  if (rc != 0) traceError("TOLVA::initClassInfo() class definitions not read: 0x%x", rc);
}

void ClusterStartup::initNodes() {
  Equivalency *defaultNodeList = makeDefaultNodeList(its_Host.modelHost());
  its_Host.setDefaultEqu(defaultNodeList);
  // The void pointer's deleter ties the list's life to the callbacks: the host forgets the list
  // first and only then is it released, so getDefaultEqu does not return a released list.
  its_EventCallbacks.emplace_back(defaultNodeList, [this](void *list) {
    its_Host.setDefaultEqu(nullptr);
    releaseDefaultNodeList(static_cast<Equivalency *>(list));
  });

  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  dorv_base::UniqueMutexLock lock(bundle.aMutex);
  auto callback = std::make_shared<NodeRgstrSlctCbk>(*this, nullptr, defaultNodeList, batch->sharedBundle());
  // The request below gets only the raw pointer, so this entry keeps the callback alive for later
  // events, long after this function has returned.
  its_EventCallbacks.push_back(callback);
  char *names[] = {const_cast<char *>("Name"), const_cast<char *>("NodeList"), const_cast<char *>("NodeIDs"),
                   const_cast<char *>("DORVVersion"), const_cast<char *>("ClassVersions")};
  EvntRgstrResp *response =
      batch->add(std::make_unique<RMACEventRegSelectRequestV1>(MC_REG_OPTS_IMMED_EVAL, NODE_CLASS, nullptr, names, 5,
                                                               "OpState!=OpState@P", nullptr, callback.get()),
                 std::make_unique<EvntRgstrResp>(&its_Verification, batch->sharedBundle()));
  // Two answers are awaited, the response to the registration and the callback's first event,
  // since both were given the bundle. The slot goes from 2 to 1 to 0 and the wait ends at 0; with
  // only one of them it stays at 1 until the time runs out.
  bundle.setCount(0, 2);
  // Missing nodes are fatal, unlike the timeouts of the other steps. The lock is released before
  // die, and the return is needed because a test's host may come back from it.
  if (batch->send() && bundle.waitFor(lock, secondsOf(daemonTimings().nodesWait), {0}) == ConditionBundle::WaitEnd::TIMED_OUT) {
    bundle.abandon(lock);
    its_Host.keepStartupError(pkgError(MSG_NODE_ENUM_TIMEOUT, MSG_NODE_ENUM_TIMEOUT, "TOLVA::initNodes", __LINE__,
                                       __FILE__, nullptr));
    lock.unlock();
    its_Host.die(DIE_INCONSISTENT, __LINE__, __FILE__);
    return;
  }
  bundle.abandon(lock);
  // The callback's error takes precedence over the response's, as the first one found leaves the
  // loop by the throw. It is copied twice because the host adopts one copy and the exception
  // carries the other.
  for (const cu_error_t *error : {static_cast<const cu_error_t *>(callback->getError()),
                                  response ? static_cast<const cu_error_t *>(response->getError()) : nullptr}) {
    if (error == nullptr) continue;
    its_Host.keepStartupError(copyOf(error));
    cu_error_t *raised = copyOf(error);
    lock.unlock();
    throw TOLVAError("TOLVA::initNodes", __LINE__, __FILE__, raised, ombrelTrace());
  }
  // A refusal without an error object is only traced, and the start-up continues.
  if (response != nullptr && response->refused()) traceError("TOLVA::initNodes() the node registration was refused");
}

// Works like initNodes with the same two answers, but a timeout or a callback error is only
// recorded, so the start-up goes on without the domain's data.
void ClusterStartup::initQuorum() {
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  dorv_base::UniqueMutexLock lock(bundle.aMutex);
  auto callback = std::make_shared<PeerDomainRgstrCbk>(its_Host, batch->sharedBundle());
  its_EventCallbacks.push_back(callback);
  // Limits the registration to the peer domain that carries this cluster's name.
  const std::string selectStr = selectEquals("Name", gMyClusterName);
  traceInfo(1, "TOLVA::initQuorum() selectStr = %s", selectStr.c_str());
  char *name = const_cast<char *>("Name");
  batch->add(std::make_unique<RMACEventRegSelectRequestV1>(MC_REG_OPTS_IMMED_EVAL, DOMAIN_CLASS, selectStr.c_str(),
                                                           &name, 1, "OpQuorumState!=OpQuorumState@P", nullptr,
                                                           callback.get()),
             std::make_unique<PeerDomainEvntRgstrResp>(batch->sharedBundle()));
  bundle.setCount(0, 2);
  if (batch->send() && bundle.waitFor(lock, secondsOf(daemonTimings().quorumWait), {0}) == ConditionBundle::WaitEnd::TIMED_OUT)
    its_Host.keepStartupError(pkgError(MSG_DOMAIN_ENUM_TIMEOUT, MSG_DOMAIN_ENUM_TIMEOUT, "TOLVA::initQuorum",
                                       __LINE__, __FILE__, nullptr));
  // The bundle is abandoned before the error is read, so an answer arriving later cannot change
  // the outcome.
  bundle.abandon(lock);
  if (const cu_error_t *error = callback->getError()) its_Host.keepStartupError(copyOf(error));
}
