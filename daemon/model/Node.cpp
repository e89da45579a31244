/*
 * Builds and destroys nodes, keeps their fixed-resource list, and tracks joining, providing and
 * exclusion. Construction enters a node in LISTNODE and, when it comes from a definition, first
 * drives out pseudo nodes with the same number. Later events set atomic flags and, where the
 * engine must hear of them, queue a ResWork that doKARVWork carries out, so state set here has to
 * be in place before the work is queued. its_Lock guards the resource list and the join flag,
 * while joinGate_ makes joins and serialised updates exclude each other.
 */
#include "daemon/model/Node.h"

#include <cstring>
#include <memory>
#include <vector>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/TreeLock.h"
#include "daemon/support/OmbrelTrace.h"

Node *gpSelf = nullptr;

std::atomic<int32_t> Node::sNodeCount{0};
std::atomic<int32_t> Node::sProviderCount{0};

Node::Node(ModelHost &host, const char *name, uint32_t nodeNumber, uint64_t nodeId, const zv_resource_handle_t *handle,
           TOLVASubscriber *subscriber)
    : ResBase(&host), pGSSub(subscriber), nodeNum(nodeNumber), nodeID(nodeId) {
  setKind(NODE);
  if (handle != nullptr) rsrcHndl = *handle;
  setName(name);
  // Runs after setName because it passes rsrcName on to the host when this is the local node.
  claimSelf();
  replacePseudoNodes();
  host.providerForgetRegistration(nodeNum);
  if (nodeNum == host.getMasterNodeNum()) {
    host.setMasterID(nodeID);
    if (rsrcName != nullptr) {
      host.setMasterName(rsrcName);
      host.postStatus();
    }
  }
  host.directory().enqueue(LISTNODE, this);
}

Node::Node(ModelHost &host, uint32_t nodeNumber) : ResBase(&host), nodeNum(nodeNumber) {
  setKind(NODE);
  its_PseudoNode = true;
  claimSelf();
  host.directory().enqueue(LISTNODE, this);
}

Node::~Node() {
  std::vector<ResBase *> resources;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    // Copied so that forgetFixedNode is called without its_Lock held.
    if (nodeRsrc != nullptr) resources.assign(nodeRsrc->begin(), nodeRsrc->end());
  }
  for (ResBase *resource : resources) resource->forgetFixedNode(this);
  setPtr(RESOURCES, nullptr, false, false);
  if (!replaced_) host().providerUnRegister(nodeNum);
  host().directory().removeThis(LISTNODE, this);
  if (!replaced_) host().subscriberNodeUnRegister(nodeNum);
  // A pseudo node can be destroyed after its full node has taken over as self, so the pointer is
  // cleared only if it still names this object.
  if (gpSelf == this) gpSelf = nullptr;
}

void Node::claimSelf() {
  if (nodeNum != host().getMyNodeNum()) return;
  if (rsrcName != nullptr) host().setMyNodeName(rsrcName);
  host().setSelf(this);
  its_IVN = host().getTOLVAInstallVersionNum();
  traceInfo(1, "Node::Node():1 its_IVN = 0x%x", its_IVN);
}

void Node::replacePseudoNodes() {
  // Each pseudo node is found, and held, under the list's mutex: other nodes of the list
  // may be destroyed meanwhile by other threads.
  const auto pseudoOfMyNumber = [this](ResBase *object) {
    auto *node = static_cast<Node *>(object);
    // holdForWalk comes last, so a reference is taken only on a node that passed the other tests;
    // replacePseudoNodes gives it back with decRef.
    return node != this && node->getPseudoNode() && node->nodeNum == nodeNum && node->holdForWalk();
  };
  ObjectDirectory &directory = host().directory();
  while (auto *node = static_cast<Node *>(directory.findFirst(LISTNODE, pseudoOfMyNumber))) {
    // Leaving the list is what lets the loop end, as the next search no longer finds this node.
    // The reference from the search keeps the node alive until decRef, so replaced_ is set before
    // the destructor can read it.
    directory.removeThis(LISTNODE, node);
    node->replaced_ = true;
    node->deleteSelf();
    node->decRef(false);
  }
}

void Node::getTrees(ResList &trees, ResBase *) {
  visitTrees(trees, this, RG_ALLOWEDNODES, nullptr, nullptr);
  visitTrees(trees, this, RESOURCES, nullptr, nullptr);
  visitTrees(trees, this, EQUIVS, this, nullptr);
  visitTrees(trees, this, TGTS_OF, nullptr, nullptr);
  // One tree can be reached through several of the four lists.
  dedupeTrees(trees);
}

ResList *Node::getPtr(ObjChg_t type, bool locked, bool actual) {
  if (type != RESOURCES) return ResBase::getPtr(type, locked, actual);
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  // With `locked` the caller already holds its_Lock, which is not recursive, so taking it again
  // here would deadlock.
  if (!locked) guard.lock();
  return readList(nodeRsrc, actual);
}

void Node::setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) {
  if (type != RESOURCES) {
    ResBase::setPtr(type, ptr, locked, actual);
    return;
  }
  if (actual) return;
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  replaceList(nodeRsrc, ptr);
}

bool Node::hasPtr(ObjChg_t type) { return type == RESOURCES ? nodeRsrc != nullptr : ResBase::hasPtr(type); }

// The caller gets a heap copy from strdup and releases it with free.
char *Node::getClassName() { return strdup("VEK.PeerNode"); }

void Node::queueEngineWork(int reason, bool parm) {
  EngineQueue *queue = engineQueue();
  if (queue == nullptr) return;
  auto *work = new ResWork(this, reason);
  work->parm.l = 0;
  work->parm.b = parm;
  queue->enqueue(work, false);
}

void Node::nodeJoin() {
  traceInfo(1, "Node Join, do yor stuff\n");
  // Counts only a change of its_Joined: two joins followed by one leave take the count 0, 1, 1, 0.
  if (!its_Joined.load()) sNodeCount.fetch_add(1);
  NodeState = NODE_UP;
  if (isTouched()) queueEngineWork(REPORT_STATE, false);
  host().nodeJoin(this);
  its_Joined = true;
}

void Node::nodeLeave() {
  traceInfo(1, "Node leave, do yor stuff\n");
  if (its_Joined.load()) sNodeCount.fetch_sub(1);
  NodeState = NODE_DOWN;
  if (isTouched()) {
    {
      std::lock_guard<std::mutex> guard(its_Lock);
      its_Suspended = false;
    }
    queueEngineWork(SUSPEND_NODE, true);
    // If isActionValid has already reported the node down, this work makes no second report but
    // still sends NODE_FAILURE to the resources.
    queueEngineWork(REPORT_STATE, false);
  }
  host().nodeLeave(this);
  its_Joined = false;
  // Kept last, since the node may not outlive it.
  if (isDeleted()) deleteMe(false);
}

void Node::WQTUpd(chgd_t chg, const char *newName) {
  traceInfo(1, "Node::WQTUpd %s of %s to %s", getChgName(chg), rsrcName != nullptr ? rsrcName : "",
            newName != nullptr ? newName : "");
  if (!isTouched()) return;
  modifyName(newName);
  setModified(1);
  queueEngineWork(MODIFY_ATTRIBUTES, false);
}

void Node::setProvider(bool provider) {
  // exchange returns the old value, so of several calls with the same value only the one that
  // flips the flag moves the count.
  if (joinedTOLVA.exchange(provider) == provider) return;
  sProviderCount.fetch_add(provider ? 1 : -1);
}

void Node::setJoining(bool joining) {
  if (!joining) {
    std::lock_guard<std::mutex> guard(its_Lock);
    its_JoinInProgress = false;
    return;
  }
  // A join starts only while no update holds the gate (unless this thread holds it).
  bool mine = joinGateOwner_.load() == std::this_thread::get_id();
  // Lock order is joinGate_, then its_Lock, the same as in preventJoin. The holder skips the gate
  // because locking a std::mutex twice in one thread is undefined.
  std::unique_lock<std::mutex> gate(joinGate_, std::defer_lock);
  if (!mine) gate.lock();
  std::lock_guard<std::mutex> guard(its_Lock);
  its_JoinInProgress = true;
}

bool Node::isJoining() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_JoinInProgress;
}

bool Node::preventJoin() {
  // A repeated call by the holder succeeds without locking again. Holds are not counted, so the
  // first allowJoin opens the gate however many calls came before.
  if (joinGateOwner_.load() == std::this_thread::get_id()) return false;
  joinGate_.lock();
  if (isJoining()) {
    joinGate_.unlock();
    return true;
  }
  joinGateOwner_ = std::this_thread::get_id();
  return false;
}

void Node::allowJoin() {
  if (joinGateOwner_.load() != std::this_thread::get_id()) return;
  // Cleared before the unlock; afterwards it could wipe out the id of the next holder.
  joinGateOwner_ = std::thread::id();
  joinGate_.unlock();
}

// Sets one of two independent flags and queues no engine work.
void Node::setExcluded(bool value, bool forced) {
  std::lock_guard<std::mutex> guard(itsLock);
  if (forced)
    its_ForcedExclude = value;
  else
    its_Excluded = value;
}

void Node::nodeIsEmpty(bool excluded, uint32_t mode) {
  traceInfo(1, "Node::nodeIsEmpty %s excluded=%d mode=%u", rsrcName != nullptr ? rsrcName : "", excluded, mode);
  std::lock_guard<std::mutex> guard(itsLock);
  // A forced exclusion survives this: with both flags set, checkExcluded(false) still answers true
  // afterwards.
  if (mode == 1) its_Excluded = false;
}

bool Node::checkExcluded(bool forcedOnly) {
  std::lock_guard<std::mutex> guard(itsLock);
  return forcedOnly ? its_ForcedExclude.load() : (its_Excluded.load() || its_ForcedExclude.load());
}

void Node::addResource(ResBase *resource) { chgResinList(CHG_ADD, RESOURCES, resource, false); }

// The caller owns the returned list and must delete it.
ResList *Node::getRsrc() { return getPtr(RESOURCES, false, false); }

void Node::setNodeDeletion(bool deletion) {
  traceInfo(1, "Node::setNodeDeletion to %x. this=%p\n", deletion, static_cast<void *>(this));
  its_NodeDeletion = deletion;
}
