#pragma once
// A member resource of a resource group: a managed resource (a resource of
// VEK.ManagedResource, standing for a real resource of some class) or the daemon's own
// resource that stands for a nested group in its parent group. It carries what the engine
// needs of the real resource: class, type, node, observed states, node list, constituents
// and relationships.
//
// A floating or concurrent resource keeps its constituents (the fixed resources of its
// class, one per node) in its MBRS list; the model builds no separate aggregate kind.
//
// Validity counts. A resource's invalid count is its own marks: in error, waiting for its
// first constituent (a floating or concurrent resource of a class with constituents, from
// setType on), and not supported (a class with DependsOn, until every support entry is
// satisfied). It passes 1 to its group when it becomes invalid and takes it back when it
// becomes valid again. Gaining its first constituent or losing its last is told to the
// holders that count it: its group, its equivalencies and the relationships that target it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/model/RG.h"
#include "daemon/model/ResBase.h"

class ClassInfo;
class Equivalency;
class ManagedRelationship;
class Node;

// One support entry of a resource: how many targets of its relationships of kind `rel`
// are of the supporting class `id`.
struct support_t {
  int32_t count;
  wqt_resource_class_id_t id;
  uint32_t rel;
};

// The resource-based operational quorum states.
enum RBOQStatus : uint32_t {
  HAS_RBOQ_QUORUM = 0,
  PENDING_RBOQ_QUORUM = 1,
  NO_RBOQ_QUORUM = 2,
  RBOQ_NOT_SUPPORTED = 65534,
  RBOQ_UNKNOWN = 65535
};

// Work reasons of a resource on the worker.
enum rsrc_work_t : int32_t { AGGREGATE_RSRC = 0, RESET_SUBSCRIBER_EVENTBIT = 1 };

// How a constituent list changes (modifyConstituents).
enum Act : int32_t { ADD = 0, DELETE = 1, MODIFY = 2 };

class Resource : public ResBase {
 public:
  // `mgdrh` is the handle of the VEK.ManagedResource definition (none for the daemon's own
  // resource), `rsrcHandle` the real resource's (a group's own for a standing resource).
  // A managed resource joins LISTMGDRSRC.
  Resource(ModelHost &host, const char *rgName, const zv_resource_handle_t *mgdrh,
           const zv_resource_handle_t *rsrcHandle, unsigned mandatory, ClassInfo *classInfo, ResKind kind,
           ModelRcp *rcp, bool internal, ResSelPolicy policy, const zv_array_t *excludedList,
           const zv_array_t *subscriptions);
  ~Resource() override;

  void getShareCounts(unsigned &count, classIdShrCnt *&counts) override;
  wqt_resource_class_id_t getClassId() override;
  void doWork(ResWork *work) override;
  // The resource's engine work: its reports of observed states, its changed attributes
  // (ResourceWork.cpp).
  void doKARVWork(ResWork *work, bool internal) override;
  // A node or session event of the resource's node.
  void notifyResource(notify_event_t event);
  // Each stops one timer that is still listed on the worker, takes it off (its reference
  // goes back), destroys it and clears its slot; a timer that fired already is left
  // alone. The caller holds the resource's lock. cancelMaxTO answers whether it stopped
  // the maximum timer (ResourceTimers.cpp).
  bool cancelMaxTO();
  void cancelOnlineTO();
  void cancelPendingTO();
  void cancelOfflineTO();
  void cancelResetTO();
  void getTrees(ResList &trees, ResBase *pRes) override;
  void incInvalidCnt(int count, bool locked) override;
  void decInvalidCnt(int count, bool locked) override;
  void incMembCnt(int count, bool locked) override;
  void decMembCnt(int count, bool locked) override;
  // A resource that stands for a group has the members its group has.
  unsigned getMemberCnt() override;
  // The group's change moves the resource's invalid mark with it.
  void setRG(RG *group) override;
  ResList *getPtr(ObjChg_t type, bool locked, bool actual) override;
  void setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) override;
  bool hasPtr(ObjChg_t type) override;
  ClassInfo *getClassInfo() override { return pResClass; }
  char *getClassName() override;
  std::size_t copyClassName(char *text, std::size_t room) override;
  bool notReferenced(bool locked) override;

  // ---- The check of an engine order (ResourceActionChecks.cpp) ----
  // After the central object's and the node's checks: the resource, its group and tree,
  // then the rules of the order's kind; a refusal has been handed to the engine.
  bool isActionValid(Action *action) override;

  // The constituents whose node has not been reported deleted; none when there are none.
  virtual ResList *getConstituents();

  uint32_t getResType() override { return ResType; }
  bool onDelList() override { return its_onDeleteList.load(); }
  void setDelList(bool retired) override { its_onDeleteList = retired; }
  ResBase *nestedGroup() override;
  ResBase *aggregateObject() override;
  ResBase *fixedNode() override;
  void forgetFixedNode(ResBase *node) override;
  const zv_resource_handle_t *getMgdResHndl() override { return &MgdResHndl; }

  // ---- Definition (Resource.cpp) ----
  // Applies a changed definition: a given group name moves the resource to `group`.
  // Whether anything changed.
  bool changeRsrcObj(const zv_resource_handle_t *rsrcHandle, const char *rgName, unsigned mandatory, RG *group,
                     ResSelPolicy policy, const zv_array_t *excludedList, const zv_array_t *subscriptions,
                     ResBase *object);
  // Turns the daemon's own resource into a managed one, and back (no arguments).
  void chgMgdRes(const zv_resource_handle_t *mgdrh, unsigned mandatory, ResSelPolicy policy,
                 const zv_array_t *excludedList, const zv_array_t *subscriptions, ModelRcp *rcp);
  void chgMgdRes();
  bool isMgdRes(bool excludeVirtual);
  void setMgdRes(bool managed) { itsMgdRsrc = managed; }
  // The control point and, when given, the managed-resource handle: the resource becomes
  // managed.
  void setpRcp(ModelRcp *rcp, const zv_resource_handle_t *mgdrh);
  void setpClsInfo(ClassInfo *classInfo);
  // Stores the type; a floating or concurrent resource of a class with constituents
  // schedules the constituent query once and waits, invalid, for its first constituent.
  void setType(uint32_t type);
  uint32_t getType() const { return ResType; }
  // The nodes of the node ids (the last node with an id wins); an array of which no id is
  // known changes nothing.
  void setNodeList(const uint64_t *nodeIds, uint32_t count);
  void setMoveFromNodes(const uint64_t *nodeIds, uint32_t count);
  ResList *getNodeList() { return getPtr(NODELIST, false, false); }
  // A node that leaves the model leaves the node list and the move-from nodes.
  void forgetNode(Node *node);
  ResList *getMoveFromNodes() { return getPtr(MOVEFROMNODES, false, false); }
  // Every constituent, unfiltered (a copy), or none.
  ResList *getAllConstituents();
  void modifyConstituents(Resource *constituent, Act act);
  void setOpQuorumState(uint32_t value, bool store);
  uint32_t getOpQuorumState();
  void setOnlineTO(uint32_t seconds);
  uint32_t getOnlineTO() const { return itsTimeOut; }
  uint32_t getPendingTO() const { return itsPendingTO; }
  // Observed states: the action bookkeeping the state answers (outstanding flags, retry
  // counters, timers) settled, the state stored, and at most one report queued for the
  // engine. Only the resource's lock is taken; the engine is never called.
  void setState(wqt_opstate_t state);
  void setMoveState(zv_movestate_t state, bool store);
  wqt_opstate_t getResState() const { return ResState; }
  // The stored state for the engine: with `readOnly` false the caller reports it, and it
  // becomes the reported state.
  wqt_opstate_t getState(bool readOnly);
  // The stored move state, or "not supported" below the code level that reports move states.
  zv_movestate_t getMoveState();

  void setAwait(bool await);
  bool getAwait() const { return its_AwaitValidation; }
  void setRegistered(bool registered);
  bool getRegistered();
  void setNode(Node *node) { ResNode = node; }
  Node *getNode() const { return ResNode; }
  const char *getRGName() const { return ResRGName; }
  char *getRGName(bool copy);
  ResList *getRelationships() { return getPtr(SRC_OF, false, false); }
  void setRsrcToRG(RG *group) { its_RsrcToRG = group; }
  RG *RsrcToRG() const { return its_RsrcToRG; }
  void setItsClsVrfy(bool verified) { itsClsVrfy = verified; }
  bool getItsClsVrfy() const { return itsClsVrfy; }
  uint32_t getInstances() const { return ResInstance; }
  void modifyInstances(uint32_t instances) { ResInstance = instances; }
  int getInvalidCnt() { return getInvalidCt(); }
  void modifyMM(uint32_t) {}

  // ---- Support and default relationships (ResourceSupport.cpp) ----
  // The resource's verdict on one relationship whose source it is (`add` false: the
  // relationship no longer counts), and on one target of it.
  void validRelationship(ManagedRelationship *relationship, bool add);
  void changeTarget(ManagedRelationship *relationship, ResBase *target, bool add);
  // Recounts the support entries from the relationships as they are now.
  void recheckSupport();
  // The invalid mark of a class with DependsOn while not every support entry is satisfied.
  void takeSupportMark();
  // The daemon's own DEPENDSON relationships from the class start sequences of the
  // resource and of the members of its group.
  void mkDftStartAfter();

  // ---- Groups (ResourceGroups.cpp) ----
  // Moves the resource (and a nested group it stands for) into another group.
  void switchRG(RG *group);
  // Records the group's new name and rewrites MemberOf in an update of its own; the
  // calling thread must hold no update.
  void chgRGName(const char *name);

  // ---- Undefine (ResourceUndefine.cpp) ----
  cu_error_t *delfromReg(bool repl, bool wqt, del_t del, RelList *sRel, RelList *tRel);
  void objUnDef(bool recursing, del_t del);
  void objUnDef(bool recursing) override { objUnDef(recursing, DEL_NONE); }

  // ---- Observed changes (ResourceObserved.cpp) ----
  // The resource entered (CHG_ADD) or left an equivalency's selection; its aggregate
  // changed (none: it has none now); it has a new name.
  void WQTUpd(chgd_t chg, Equivalency *equivalency);
  void WQTUpd(chgd_t chg, Resource *aggregate);
  void WQTUpd(chgd_t chg, const char *newName);
  void doWQTBgn(upd_rc_t rc, WQTObj *upd, bool aggregate);
  void ResDef() {}
  void ResUnDef(bool repl, del_t del);
  void ResSwitch(Resource *aggregate);

  // ---- Sending the engine's actions (ResourceActions.cpp, ResourceResponses.cpp) ----
  // The action becomes an online, offline or reset request in the open command group; the
  // bookkeeping runs under the resource's lock, the submission after it. Called on the
  // engine queue thread for an action that passed its checks.
  void doKARVAction(Action *action, RMACSessionV1 *session, RMACCommandGroupV1 *group) override;
  // The answer record (it begins with mc_errnum_t) of the request that `callback` sent for
  // `action`, on the WQT dispatch thread: flags and timers settled, the outcome queued for
  // the engine. An answer whose callback is no longer the outstanding one (its action was
  // handed back meanwhile) is dropped; `action` is then not read.
  void processResponse(void *answer, Action *action, const void *callback);
  // RETURN_ACTION on the engine queue thread: the answered action handed to the engine.
  void returnAction(ResWork *work);
  // An action timer fired (worker thread): it acts only while its slot still names it, and
  // is freed either way.
  void doTime(ResTime *timer) override;
  // A new timer of `seconds` for `reason` in `slot` (a timer still there is cancelled
  // first), started on the worker; the caller holds the resource's lock.
  void startActionTimer(ResTime *&slot, uint32_t seconds, int reason);
  // The callbacks of the outstanding action's and reset's requests, until their answers
  // are taken in (null then, and while none is out): an answer counts only for the
  // callback named here, and a lost session hands back only actions still unanswered.
  const void *its_pActionCbk = nullptr;
  const void *its_pResetCbk = nullptr;

  // Fields after the base.
  zv_resource_handle_t MgdResHndl{};
  uint32_t ResType = WQT_TYPE_FIXED;
  // Written under the resource's lock by the event callbacks, read by anyone without it.
  std::atomic<wqt_opstate_t> ResState{WQT_OPSTATE_UNKNOWN};
  uint32_t ResBasedOpQuorumState = RBOQ_UNKNOWN;
  wqt_opstate_t ReportedState = WQT_OPSTATE_UNKNOWN;
  zv_movestate_t ResMoveState = ZV_MOVESTATE_NOTSUPPORTED;
  zv_movestate_t ReportedMoveState = ZV_MOVESTATE_NOTSUPPORTED;
  wqt_opstate_t PriorState = WQT_OPSTATE_UNKNOWN;
  Node *ResNode = nullptr;
  uint32_t ResInstance = 0;
  char *ResRGName = nullptr;
  char *ResClsName = nullptr;
  void *its_pAction = nullptr;
  void *its_pReset = nullptr;
  ResWork *its_pStateWork = nullptr;
  ResWork *its_pRBOQWork = nullptr;
  ResTime *its_pOnlineTO = nullptr;
  ResTime *its_pPendingTO = nullptr;
  ResTime *its_pMaximumTO = nullptr;
  ResTime *its_pOfflineTO = nullptr;
  ResTime *its_pResetTO = nullptr;
  bool its_FailedSent = false;
  bool its_priorReject = false;
  bool its_Report = true;
  bool its_WqtResponse = false;
  bool its_AwaitValidation = false;
  std::atomic<bool> its_onDeleteList{false};
  bool its_HasConstInfo = false;
  bool itsClsVrfy = false;
  bool itsMgdRsrc;
  bool its_Supported = false;
  uint32_t its_SupportCt = 0;
  support_t *its_Support = nullptr;
  bool itHasOnlineTimeout = false;
  uint32_t itsTimeOut = 0;
  uint32_t itsPendingTO = 0;
  RG *its_pRGRsrc = nullptr;
  ResList *nodeList = nullptr;
  ResList *moveFromNodes = nullptr;
  rm_attribute_value_t *MRsrcAttr = nullptr;
  RG *its_RsrcToRG = nullptr;

 private:
  ModelHost &host() const { return *modelHost(); }
  // The marks behind the invalid count: waiting for the first constituent, not supported.
  bool its_AwaitsConstituent = false;
  // The creator gave the mark of a class with DependsOn; it is held while not supported.
  bool its_SupportTracked = false;
  bool its_SupportMark = false;
  // Moves the support mark to what the support says (under the resource's lock).
  void settleSupportMark();
  // The resource's first constituent appeared or its last went: the holders that count it
  // are told.
  void constituentsChanged(bool appeared);
  // The nodes of a list of node ids, or none when no id is known.
  ResList *nodesOf(const uint64_t *nodeIds, uint32_t count);
  void treeChanged();
  // Support entries from the class record.
  void buildSupport();
  // Counts the entries from the relationships whose source the resource is, leaving out
  // `skipRelationship` entirely, or only its target `skipTarget`.
  void countSupport(ManagedRelationship *skipRelationship, ResBase *skipTarget);
  void queueEngineWork(int reason);
  // setState's settling of the outstanding actions, under the resource's lock: whether an
  // observed offline is to be stored as failed offline, and the floating aggregate whose
  // constituents' online timers are to be cancelled.
  struct Settled {
    bool storeFailed = false;
    Resource *siblings = nullptr;
  };
  Settled settleActions(wqt_opstate_t state);
  // The online timers of an aggregate's constituents cancelled, each under its own lock.
  static void cancelSiblingTimers(Resource *aggregate);
  // The online, maximum and pending timers cancelled.
  void cancelOnlineTimers();
  // A pending online restarts the online time-out of an online still outstanding.
  void restartOnlineTO();
  // The online and pending time-outs: the resource's own, else the daemon's TimeOut.
  uint32_t onlineTimeout();
};
