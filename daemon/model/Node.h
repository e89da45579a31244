#pragma once
// A cluster node in the model (a resource of "VEK.PeerNode"): what groups are allowed on
// or excluded from, what fixed resources live on. Made from the node's definition, or as a
// pseudo node known only by its number when group membership names it first. It follows
// whether its daemon joined the peer group, whether it is a provider of that group, its
// exclusion from automation and what was last reported to the engine.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "daemon/model/ResBase.h"
#include "daemon/support/UpdObj.h"

class Equivalency;
class TOLVASubscriber;
class WQTObj;

enum node_state_t : int32_t { NODE_UNKNOWN = 0, NODE_DOWN = 1, NODE_UP = 2, NODE_GONE = 3 };

class Node : public ResBase {
 public:
  // From the definition: name, node number, node id, handle, the subscriber that reported it.
  Node(ModelHost &host, const char *name, uint32_t nodeNumber, uint64_t nodeId, const zv_resource_handle_t *handle,
       TOLVASubscriber *subscriber);
  // A pseudo node known only by its number.
  Node(ModelHost &host, uint32_t nodeNumber);
  ~Node() override;

  ResKind getKind() override { return NODE; }
  // The suspension timer ran out: the node's resumption is queued (NodeWork.cpp).
  void doTime(ResTime *timer) override;
  // The node's engine work; `internal` marks the engine start's own item, not counted.
  void doKARVWork(ResWork *work, bool internal) override;
  // Tells every resource of the node (a copy of the list) of a node or session event.
  void notifyResources(notify_event_t event);
  bool isActionValid(Action *action) override;
  void getTrees(ResList &trees, ResBase *pRes) override;
  ResList *getPtr(ObjChg_t type, bool locked, bool actual) override;
  void setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) override;
  bool hasPtr(ObjChg_t type) override;
  char *getClassName() override;

  void nodeJoin();
  void nodeLeave();
  // The platform reports a new name: an object the engine uses takes it (the old name is
  // kept) and its change goes to the engine; otherwise nothing changes.
  void WQTUpd(chgd_t chg, const char *newName);
  // The node was added to (CHG_ADD) or deleted from the peer domain (no equivalency), or
  // entered or left an equivalency's selection. The change goes through a serialised
  // registry update of its own (NodeObservedChanges.cpp).
  void WQTUpd(chgd_t chg, Equivalency *equivalency);
  // The change's begin step, at once or when its update's turn comes. In the peer domain a
  // new node is defined to the engine and joins the default node equivalency; a node that
  // goes takes its fixed resources and every link to it out of the model. For a selection
  // only the equivalency's members change.
  void doWQTBgn(upd_rc_t rc, WQTObj *upd);
  // Makes the node a member of the default node equivalency.
  void ResDef();
  // Unlinks the node from everything that refers to it, then marks it for deletion.
  void ResUnDef(bool repl);
  void setProvider(bool provider);
  bool isProvider() const { return joinedTOLVA.load(); }
  bool isSubscriber() const { return its_Joined.load(); }
  static int32_t getProviderCt() { return sProviderCount.load(); }
  static int32_t getSubscriberCt() { return sNodeCount.load(); }

  // Join gate of the serialised registry update: while a thread holds it (preventJoin
  // answered false), setJoining(true) waits. Only the holding thread's allowJoin opens it.
  void setJoining(bool joining);
  bool isJoining();
  // True (gate not taken) when a join is in progress; false with the gate held otherwise.
  bool preventJoin();
  void allowJoin();

  void setExcluded(bool value, bool forced);
  bool checkExcluded(bool forcedOnly);
  // The engine found the node empty: in mode 1 it is no longer excluded; `excluded`, what
  // the engine believes, is only traced.
  void nodeIsEmpty(bool excluded, uint32_t mode);
  bool getExcluded() const { return its_Excluded.load(); }
  bool getExclusionComplete() const { return its_ExclusionComplete.load(); }

  void addResource(ResBase *resource);
  // A walk copy of the node's resources, or none.
  ResList *getRsrc();

  node_state_t getState() const { return NodeState.load(); }
  uint32_t getNodeNum() const { return nodeNum; }
  uint64_t getNodeID() const { return nodeID; }
  const char *getRsrcName() const { return rsrcName; }
  void setLeaveCode(uint32_t leave, uint32_t reason) {
    its_leave = leave;
    its_reason = reason;
  }
  void setPseudoNode(bool pseudo) { its_PseudoNode = pseudo; }
  bool getPseudoNode() const { return its_PseudoNode.load(); }
  void setSynchError(bool error) { its_SynchError = error; }
  bool getSynchError() const { return its_SynchError.load(); }
  void setNodeDeletion(bool deletion);
  bool getNodeDeletion() const { return its_NodeDeletion.load(); }
  void nodeUndefined() {}

  ResTime *its_pNST = nullptr;
  ResList *nodeRsrc = nullptr;
  TOLVASubscriber *pGSSub = nullptr;
  std::mutex itsLock;
  uint32_t nodeNum;
  uint64_t nodeID = 0;
  std::atomic<node_state_t> NodeState{NODE_UNKNOWN};
  node_state_t ReportedState = NODE_UNKNOWN;
  std::atomic<bool> its_Excluded{false};
  std::atomic<bool> its_ExclusionComplete{false};
  std::atomic<bool> its_ForcedExclude{false};
  bool its_ReportedExcluded = false;
  std::atomic<bool> its_SynchError{false};
  std::atomic<bool> joinedTOLVA{false};
  std::atomic<bool> its_Joined{false};
  bool its_JoinInProgress = false;
  std::atomic<bool> its_PseudoNode{false};
  bool its_Suspended = false;
  uint32_t its_leave = 0;
  uint32_t its_reason = 0;
  bool its_ReportedNodeDeletion = false;
  std::atomic<bool> its_NodeDeletion{false};

  static std::atomic<int32_t> sNodeCount;
  static std::atomic<int32_t> sProviderCount;

 private:
  // Becomes the daemon's own node when the number is the local node's.
  void claimSelf();
  // Takes the pseudo nodes of this number out of the node list; each goes once released.
  void replacePseudoNodes();
  void queueEngineWork(int reason, bool parm);
  // SUSPEND_NODE: recovery on the node suspended for ResourceRestartTimeOut seconds, or
  // resumed.
  void suspend(bool suspended);
  // EXCLUDE_NODE and INCLUDE_NODE: the new exclusion, told to the engine when it differs
  // from what it was last told or when `force`.
  void reportExclusion(bool excluded, bool force);
  ModelHost &host() const { return *modelHost(); }

  // A pseudo node replaced by the full node: its number belongs to the full node now, so
  // its destruction leaves the provider's and subscriber's entries of the number alone.
  std::atomic<bool> replaced_{false};
  std::mutex joinGate_;
  std::atomic<std::thread::id> joinGateOwner_{};
};

// The node object of this node (null until it is known).
extern Node *gpSelf;
