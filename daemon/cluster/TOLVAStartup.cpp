// The first half of the central object's start-up, on the framework's init thread: what
// the daemon must know of its cluster before it joins its peers (quorum type, node count,
// resource classes, nodes, the peer domain's quorum, the active version), then the join.
#include <chrono>

#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/ClusterErrors.h"
#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/NodeChanges.h"
#include "daemon/cluster/NodeRgstrSlctCbk.h"
#include "daemon/cluster/PeerDomainRgstrCbk.h"
#include "daemon/cluster/RegistrationResponses.h"
#include "daemon/cluster/SelectText.h"
#include "daemon/cluster/StartupResponses.h"
#include "daemon/cluster/WqtBatch.h"
#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"
#include "daemon/model/ResTime.h"
#include "daemon/peer/PeerOrders.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"
#include "daemon/support/Worker.h"
#include "platform/base/ClockCondition.h"
#include "platform/wqt/RMACSessionV1.h"

namespace {

constexpr const char *NODE_CLASS = "VEK.PeerNode";
constexpr const char *DOMAIN_CLASS = "VEK.PeerDomain";
constexpr int QUORUM_TYPE_WAIT_SECONDS = 30;
constexpr int NODES_WAIT_SECONDS = 60;
constexpr int QUORUM_WAIT_SECONDS = 30;
constexpr int NODE_COUNT_RETRY_SECONDS = 5;
constexpr int CONFIGMGR_TIMER_SECONDS = 60;
constexpr int NO_FIRST_NODE_EVENT_DIE_CODE = 4;
constexpr uint32_t QDEF_ALL_CLASSES = 1;

// Replaces the start-up's last error (the central object's error slot, written only on the
// init thread).
void keepStartupError(TOLVA &tolva, cu_error_t *error) {
  // The new error goes in before the old one is released, so the slot does not point at a released
  // error in between.
  cu_error_t *previous = tolva.getError();
  tolva.setError(error);
  if (previous != nullptr) cu_rel_error_1(previous);
}

cu_error_t *copyOf(const cu_error_t *error) {
  cu_error_t *copy = nullptr;
  cu_dup_error_1(error, &copy);
  return copy;
}

// The configuration-manager timer: running until every node of the domain was reported;
// its expiry changes nothing and ends it.
class ConfigManagerTimer : public ResTime {
 public:
  ConfigManagerTimer(int seconds, TOLVA &tolva) : ResTime(seconds, &tolva), tolva_(tolva) { reason = CONFIGMGR_TO; }
  void doTime() override {
    traceInfo(1, "TOLVA: CONFIGMGR_TO expired before every node of the domain was reported");
    {
      Zel_Lock lock(tolva_.itsTOLVALock);
      // Only its own entry is cleared, so another timer stored meanwhile stays in place.
      if (tolva_.its_pCFGSDT == this) tolva_.its_pCFGSDT = nullptr;
    }
    ResTime::doTime();  // gives the worker's reference back
    delete this;
  }

 private:
  TOLVA &tolva_;
};

// Sleeps on the process clock, so that tests run the retry in virtual time.
void pause(int seconds) {
  // Mutex and condition are local and the predicate is always false, so no notification can end
  // the wait; only the deadline does.
  std::mutex mutex;
  dorv_base::ClockCondition condition;
  std::unique_lock<std::mutex> lock(mutex);
  condition.waitUntil(lock, condition.clock().monotonic() + std::chrono::seconds(seconds), [] { return false; });
}

}  // namespace

// The order matters: class definitions are read before the node class is looked up, and quorum
// type, node count, nodes and domain quorum come before calculateQuorum. The active version is
// read before the join, which comes last. A TOLVAError from initNodes leaves this method at once,
// so none of the later steps run.
void TOLVA::initConfig() {
  registerQuorumType();
  getNodeCnt();
  initClassInfo(nullptr);
  initNodes();
  // VEK.PeerNode is not among the own classes QdefClsResp records, so its id is set here; if its
  // definition was not read, the entry stays as it was.
  if (ClassInfo *nodeClass = findClassByName(NODE_CLASS)) setTOLVAclass(LISTNODE, nodeClass->getClassId());
  initQuorum();
  clusterHost().calculateQuorum(*this);
  if (gpTOLVA == this) postStatus();
  traceInfo(1, "TOLVA::initConfig() itsTotalNodeCnt = %d, its_QuorumCt = %d, its_StartupQuorumCt = %d",
            getTotalNodeCnt(), getQuorumCt(), getStartupQuorumCt());
  gAVNInRegistry = clusterHost().readActiveVersion();
  traceInfo(1, "TOLVA::initConfig() gAVNInRegistry = 0x%x", gAVNInRegistry.load());
  clusterHost().join(*this);
}

void TOLVA::registerQuorumType() {
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  std::unique_lock<std::mutex> lock(bundle.aMutex);
  // Count 0 starts at 1, as the batch has a response alone; the node and domain registrations
  // start it at 2, with a response and a callback.
  bundle.setCount(0, 1);
  char *quorumType = const_cast<char *>("QuorumType");
  batch->add(std::make_unique<RMACQueryPersistentClassAttrsRequestV1>(NODE_CLASS, &quorumType, 1),
             std::make_unique<QuorumTypeEvntRgstrResp>(this, batch->sharedBundle()));
  // A failed send skips the wait and keeps no error. After a timeout start-up goes on, with the
  // error kept and whatever quorum type is set.
  if (batch->send() &&
      bundle.waitFor(lock, QUORUM_TYPE_WAIT_SECONDS, {0}) == ConditionBundle::WaitEnd::TIMED_OUT)
    keepStartupError(*this, pkgError(24, 30, "TOLVA::registerQuorumType", __LINE__, __FILE__, nullptr));
  bundle.abandon(lock);
  traceInfo(1, "TOLVA::registerQuorumType() quorum type %s", getQuorumTypeStr(getQuorumType()).c_str());
}

// Repeats until the request succeeds and no record failed, with no limit on the tries, so start-up
// stays here while the cluster gives no count. The timer is made only after that.
void TOLVA::getNodeCnt() {
  for (;;) {
    RMACEnumerateResourcesRequestV1 request(NODE_CLASS, nullptr);
    // Each try needs a fresh response, because err is not reset once set.
    NodeCntResp response(this);
    const int rc = gpRMACSession->submitRequest(&request, &response);
    if (rc == 0 && !response.getErr()) break;
    traceInfo(1, "TOLVA::getNodeCnt() no node count (0x%x), trying again in %d seconds", rc,
              NODE_COUNT_RETRY_SECONDS);
    pause(NODE_COUNT_RETRY_SECONDS);
  }
  auto *timer = new ConfigManagerTimer(CONFIGMGR_TIMER_SECONDS, *this);
  {
    // The timer is stored before it is started, so doTime finds itself in its_pCFGSDT and can
    // clear it.
    Zel_Lock lock(itsTOLVALock);
    its_pCFGSDT = timer;
  }
  if (gpTimerWorkerThread != nullptr) gpTimerWorkerThread->startTimer(timer, false);
}

void TOLVA::setNodeCnt(int count) {
  itsTotalNodeCnt = count;
  traceInfo(1, "TOLVA::setNodeCnt() itsTotalNodeCnt = %d", count);
}

void TOLVA::initClassInfo(RMACCommandGroupV1 *) {
  RMACQdefResClassRequestV1 request(nullptr, QDEF_ALL_CLASSES);
  QdefClsResp response(this);
  // The request blocks, so both objects can live on the stack. A failure is only traced, and
  // start-up continues without the definitions.
  const int rc = gpRMACSession->submitRequest(&request, &response);
  if (rc != 0) traceError("TOLVA::initClassInfo() class definitions not read: 0x%x", rc);
}

void TOLVA::initNodes() {
  Equivalency *defaultNodeList = makeDefaultNodeList(modelHost());
  setDefaultEqu(defaultNodeList);
  // The entry owns the list through its deleter: when its_EventCallbacks drops it, the default is
  // unset first, so it does not point at a released list.
  its_EventCallbacks.emplace_back(defaultNodeList, [this](void *list) {
    setDefaultEqu(nullptr);
    releaseDefaultNodeList(static_cast<Equivalency *>(list));
  });

  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  std::unique_lock<std::mutex> lock(bundle.aMutex);
  auto callback = std::make_shared<NodeRgstrSlctCbk>(this, nullptr, defaultNodeList, batch->sharedBundle());
  // The request is given only the raw pointer, so this entry keeps the callback alive for events
  // after the batch is gone.
  its_EventCallbacks.push_back(callback);
  char *names[] = {const_cast<char *>("Name"), const_cast<char *>("NodeList"), const_cast<char *>("NodeIDs"),
                   const_cast<char *>("DORVVersion"), const_cast<char *>("ClassVersions")};
  EvntRgstrResp *response =
      batch->add(std::make_unique<RMACEventRegSelectRequestV1>(MC_REG_OPTS_IMMED_EVAL, NODE_CLASS, nullptr, names, 5,
                                                               "OpState!=OpState@P", nullptr, callback.get()),
                 std::make_unique<EvntRgstrResp>(this, batch->sharedBundle()));
  // The count has to stand before send, since answers may arrive from then on.
  bundle.setCount(0, 2);
  // Unlike the other two waits, a timeout here ends in clusterDie, called after the bundle is
  // abandoned and its lock released. A failed send skips this branch.
  if (batch->send() && bundle.waitFor(lock, NODES_WAIT_SECONDS, {0}) == ConditionBundle::WaitEnd::TIMED_OUT) {
    bundle.abandon(lock);
    keepStartupError(*this, pkgError(MSG_NODE_ENUM_TIMEOUT, MSG_NODE_ENUM_TIMEOUT, "TOLVA::initNodes", __LINE__,
                                     __FILE__, nullptr));
    lock.unlock();
    clusterDie(NO_FIRST_NODE_EVENT_DIE_CODE, __LINE__, __FILE__);
    return;
  }
  bundle.abandon(lock);
  // The callback's error comes before the response's; the first one found is thrown, and a second
  // is not looked at.
  for (const cu_error_t *error : {static_cast<const cu_error_t *>(callback->getError()),
                                  response ? static_cast<const cu_error_t *>(response->getError()) : nullptr}) {
    if (error == nullptr) continue;
    keepStartupError(*this, copyOf(error));
    // The error slot and the exception each get their own copy, and the original stays with the
    // callback or response.
    cu_error_t *raised = copyOf(error);
    lock.unlock();
    throw TOLVAError("TOLVA::initNodes", __LINE__, __FILE__, raised, ombrelTrace());
  }
  if (response != nullptr && response->refused()) traceError("TOLVA::initNodes() the node registration was refused");
}

void TOLVA::initQuorum() {
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  ConditionBundle &bundle = batch->bundle();
  std::unique_lock<std::mutex> lock(bundle.aMutex);
  auto callback = std::make_shared<PeerDomainRgstrCbk>(this, batch->sharedBundle());
  its_EventCallbacks.push_back(callback);
  const std::string selectStr = selectEquals("Name", gMyClusterName);
  traceInfo(1, "TOLVA::initQuorum() selectStr = %s", selectStr.c_str());
  char *name = const_cast<char *>("Name");
  batch->add(std::make_unique<RMACEventRegSelectRequestV1>(MC_REG_OPTS_IMMED_EVAL, DOMAIN_CLASS, selectStr.c_str(),
                                                           &name, 1, "OpQuorumState!=OpQuorumState@P", nullptr,
                                                           callback.get()),
             std::make_unique<PeerDomainEvntRgstrResp>(batch->sharedBundle()));
  bundle.setCount(0, 2);
  // A timeout keeps an error but lets start-up continue, so calculateQuorum may run before the
  // domain has reported.
  if (batch->send() && bundle.waitFor(lock, QUORUM_WAIT_SECONDS, {0}) == ConditionBundle::WaitEnd::TIMED_OUT)
    keepStartupError(*this, pkgError(MSG_DOMAIN_ENUM_TIMEOUT, MSG_DOMAIN_ENUM_TIMEOUT, "TOLVA::initQuorum", __LINE__,
                                     __FILE__, nullptr));
  bundle.abandon(lock);
  // The callback lives on in its_EventCallbacks with its own error, so the slot gets a copy;
  // unlike in initNodes, nothing is thrown.
  if (const cu_error_t *error = callback->getError()) keepStartupError(*this, copyOf(error));
}
