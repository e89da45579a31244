#pragma once
// The common base of every object of the daemon's configuration model: names and resource
// handle, kind, the group, tree and aggregate that contain the object, the reverse-link
// lists through which other objects refer to it, the counts and marks that decide validity
// and deletion, and the virtual operations that each kind overrides.
//
// Lifetime: objects live on the heap and are destroyed only through the reference-counting
// protocol (upRef/decRef, inUse, deleteSelf, deleteMe), never by their users directly.
// Removing an object from the model unlinks it from every list first and marks it after, so
// that a thread that copies a list under its holder's lock either sees the object and takes
// a reference on it, or does not see it at all.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/model/EventRegistration.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/ModelTypes.h"
#include "daemon/model/Request.h"
#include "daemon/model/ResList.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/support/UpdObj.h"
#include "platform/base/ClockCondition.h"
#include "platform/base/CuError.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"

class Action;
class ClassInfo;
class EngineQueue;
class ListIndex;
class ModelHost;
class ModelRcp;
class ObjectDirectory;
class RG;
class Resource;
class ResTime;
class ResWork;
class Root;
class WQTObj;
struct classIdShrCnt;
class RMACSessionV1;
class RMACCommandGroupV1;

class ResBase {
 public:
  // `host` is the daemon the object lives in: its directory, engine queue and central
  // object; none for an object outside a daemon (nothing is registered or queued then).
  explicit ResBase(ModelHost *host);
  ResBase(const ResBase &) = delete;
  ResBase &operator=(const ResBase &) = delete;

  // --- virtual operations, in slot order ---
  virtual ~ResBase();
  virtual ResKind getKind();
  virtual ResKind getKind(bool stored);
  virtual zv_resource_handle_t *getRsrcHndl();
  virtual void getShareCounts(unsigned &count, classIdShrCnt *&counts);
  virtual wqt_resource_class_id_t getClassId();
  virtual bool upRef(bool locked, bool force);
  virtual void decRef(bool locked);
  virtual void deleteMe(bool onKARVQ);
  virtual void deleteSelf();
  virtual void doWork(ResWork *work);
  virtual void doTime(ResTime *timer);
  virtual void doKARVAction(Action *action, RMACSessionV1 *session, RMACCommandGroupV1 *group);
  virtual void doKARVWork(ResWork *work, bool inSequence);
  virtual bool isActionValid(Action *action);
  virtual void getTrees(ResList &trees, ResBase *pRes);
  virtual void incInvalidCnt(int count, bool locked);
  virtual void decInvalidCnt(int count, bool locked);
  virtual int getInvalidCt();
  virtual void incMembCnt(int count, bool locked);
  virtual void decMembCnt(int count, bool locked);
  virtual void addContainer(ResKind kind, ResBase *container);
  virtual ResList *getContainer(ResKind kind);
  virtual void rmvContainer(ResKind kind, ResBase *container);
  virtual void addMember(ResBase *member);
  virtual void addMembers(ResList *members);
  virtual ResList *getMembers();
  virtual unsigned getMemberCnt();
  virtual void rmvMember(ResBase *member);
  // A member of this object's MBRS list gained its first member or lost its last: the
  // member count follows when the member is listed (a holder counts such a member only
  // while it has members, see countsAsMember).
  void countMemberEdge(ResBase *member, bool appeared);
  virtual void objUnDef(bool locked);
  virtual ResBase *findMbrByRH(const zv_resource_handle_t *handle);
  virtual ResBase *findInvalidMbrByRH(const zv_resource_handle_t *handle);
  virtual void setRG(RG *group);
  virtual RG *getRG();
  virtual void rmvRG();
  virtual void setRoot(Root *root);
  virtual Root *getRoot();
  virtual void setAggregate(Resource *aggregate);
  virtual Resource *getAggregate();
  virtual void rmvAggregate();
  virtual void chgList(chgd_t ctl, ObjChg_t chg, ResList *list, bool me);
  virtual bool chgResinList(chgd_t ctl, ObjChg_t chg, ResBase *pChg, bool locked);
  // The base answers for an equivalency and for kinds that nothing can refer to; groups,
  // roots, relationships and resources override it with their own rules.
  virtual bool notReferenced(bool locked);
  virtual ResList *getPtr(ObjChg_t type, bool locked, bool actual);
  virtual void setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual);
  virtual bool hasPtr(ObjChg_t type);
  virtual bool isTOLVAObj();
  virtual void setTOLVAObj(bool own);
  // Ends every WQT event registration of the object: the callbacks first become inert,
  // then each real id is cancelled without waiting, and the records go.
  virtual void unreg();
  // Cancels one registration through the daemon (a refused one has nothing to cancel).
  void unregister(EventRegistration registration);
  virtual ClassInfo *getClassInfo();
  virtual char *getClassName();
  // The class name into `text` (room for `room` characters and the terminator, cut there)
  // without a copy on the heap; its whole length.
  virtual std::size_t copyClassName(char *text, std::size_t room);

  // --- what the resource kinds answer (the base: no resource) ---
  // Platform resource type (wqt_resource_type_t), RES_TYPE_UNKNOWN for other kinds.
  virtual uint32_t getResType() { return RES_TYPE_UNKNOWN; }
  // Retired mark: the resource is in the central object's DELETE_LIST.
  virtual bool onDelList() { return false; }
  virtual void setDelList(bool) {}
  // The group a resource stands for in its parent group, none otherwise.
  virtual ResBase *nestedGroup() { return nullptr; }
  // The aggregate of a constituent as a model object (getAggregate), none otherwise.
  virtual ResBase *aggregateObject() { return nullptr; }
  // The node a fixed resource is located on (Resource::getNode), none otherwise; a node
  // that goes lets its resources forget it.
  virtual ResBase *fixedNode() { return nullptr; }
  virtual void forgetFixedNode(ResBase *) {}
  // The handle of the managed resource a resource stands for (Resource::getMgdResHndl),
  // none for other kinds.
  virtual const zv_resource_handle_t *getMgdResHndl() { return nullptr; }
  // The group enclosing a group (getRG) as a model object, and a group's priority
  // (RG::getPriority); none and 0 for other kinds.
  virtual ResBase *enclosingGroup() { return nullptr; }
  virtual unsigned getPriority() { return 0; }
  // Called under the object's lock whenever its destruction is considered: a kind clears
  // here what it gives up on deletion and answers false while it must stay.
  virtual bool readyForDeletion() { return true; }

  // --- names and kind ---
  char *getName(bool pointer = false);
  // The name into `text` as copyClassName puts it, read under the object's lock; false
  // when the object has no name.
  bool copyName(char *text, std::size_t room);
  char *getOldName(bool pointer = false);
  void setName(const char *name);
  void setOldName(const char *name);
  void modifyName(const char *name);
  void setKind(ResKind kind) { rsrcKind = kind; }

  // --- handle, control point, error, registrations ---
  void setpRcp(ModelRcp *rcp, const zv_resource_handle_t *handle);
  ModelRcp *getpRcp() { return pRcp; }
  void setRsrcHndl(const zv_resource_handle_t *handle);
  void setError(cu_error_t *error);
  cu_error_t *getError();
  // Keeps the record of a registration the object owns from now on.
  void setRegEvntID(EventRegistration registration);
  // The kinds of the object's registrations, in the order they were stored.
  std::vector<RegEvent_t> regEvntKinds();

  // Inline group forms of no effect.
  void setRGi(RG *) {}
  RG *getRGi() { return nullptr; }
  void rmvRGi() {}

  // --- validity and marks ---
  static bool isValid(const ResBase *object) { return object != nullptr && object->its_Valid; }
  bool isValid() const { return its_Valid; }
  void setValid(bool value, bool locked);
  void setDeleteMe(bool value) { its_DeleteMe = value; }
  bool isDeleted() const { return its_DeleteMe; }
  bool isTouched() const { return its_Touched; }
  bool isGone() const { return its_Gone; }
  void setInError(bool value) { its_InError = value; }
  bool getInError() const { return its_InError; }
  void setUncontrollable() { its_Uncontrollable = true; }
  void resetUncontrollable() { its_Uncontrollable = false; }
  void setMandatory(unsigned value) { its_Mandatory = value; }
  unsigned getMandatory() const { return its_Mandatory; }
  void setRsrcPolicy(ResSelPolicy policy) { its_Policy = policy; }
  ResSelPolicy getRsrcPolicy() const { return its_Policy; }
  void setHasInfo(bool value) { itsHasInfo = value; }
  bool getHasInfo() const { return itsHasInfo; }
  // Change bits for the engine, ORed under the object's lock; the engine side takes them
  // all at once (takeModified leaves 0), so that no change made before it runs is lost.
  void setModified(long mask);
  int32_t takeModified();
  int32_t getModified();
  unsigned get_TOLVA_IVN() const { return its_IVN; }
  void set_TOLVA_IVN(unsigned version) { its_IVN = version; }
  void setpElmt(void *position) { pElmt = position; }
  void *getpElmt() const { return pElmt; }
  void setBinding(int) {}
  void setProcess(int) {}
  ResAttr_t getAttr();
  zv_array_t getExcludedList();
  // A copy of the object's excluded nodes, or none.
  ResList *getExcludedNodes();
  void lockMbr() { its_MbrLock.lock(); }
  void unlockMbr() { its_MbrLock.unlock(); }
  std::mutex &getReqLock() { return its_ReqLock; }
  dorv_base::ClockCondition &getReqCV() { return its_ReqCV; }

  // --- requests (ResBaseRequests.cpp, RequestSubmit.cpp, RequestList.cpp) ---
  // The longest wait of a submission for its message to be applied on this node.
  static constexpr std::chrono::seconds REQUEST_APPLY_TIMEOUT{30};
  // Checks a submitted request (the structured data of SubmitRequest; `rg` for a group,
  // whose input has a node list) and replicates it, waiting until this node applied it.
  // True with a new 16-byte token in `packet` (malloc'd, the caller frees it) and 16 in
  // `len`; false with an error object in `pError` and the offending value in `mesg`.
  bool sendRequest(const zv_structured_data_t *input, void *&packet, uint32_t &len, bool rg, cu_error_t *&pError,
                   std::string &mesg);
  // Applies one approved request message to this object on any node; the master also
  // hands the change to the engine. A body that fails its checks changes nothing.
  void modifyRequest(const char *p, unsigned len, bool rg);
  // The engine's report on the requests (records of source, action, priority and a state
  // in `flag`: 1 satisfied, 2 added, 4 removed); every record is deleted and the list
  // emptied. False when a selected request could not be replicated.
  bool flagResourceRequest(RequestList &aList);
  // Replicates one request as it is (with the scheduled mark when `_schedule`).
  bool sendOneRequest(const request &req, bool _schedule);
  // On the master: every group's and managed resource's requests in effect replicated
  // again with the scheduled mark, for a member that joined since they were placed (the
  // registry does not hold them). The master applies none twice; a member that holds one
  // already keeps it (a duplicate lock or move is dropped, a start or stop replaces its
  // equal). Waits for each message as a submission does.
  static void resendRequests(ObjectDirectory &objects);
  // Whether any group or managed resource has a request in effect.
  static bool anyRequestsInEffect(ObjectDirectory &objects);
  // The requests in effect: `which` 0 as structured data, 1 as text lines; any other
  // value, and the structured form of no requests, list nothing (packet null, totalLen 0).
  // The buffer is malloc'd for the caller.
  void listRequest(void *&packet, uint32_t &totalLen, int which, bool rg);
  // The lists themselves (read and changed under its_ReqLock).
  RequestList *getRequest() { return &itsRequests; }
  RequestList *getNewRequest() { return &itsNewRequests; }
  // The requests in effect, replaced by an empty list; the caller owns them.
  std::unique_ptr<RequestList> getRequestsAndClear();
  // A group or resource takes over the requests that a temporary object of its handle
  // collected in LISTTEMPRSRC; the temporary object is then destroyed.
  void takeOverTemporary();
  // The peer protocol ended a request message without applying it here: a submission
  // waiting for that message learns that it failed.
  void requestNotApplied(const char *p, size_t len);

  // The daemon the object lives in (none outside a daemon), and its engine queue (none
  // without a host or while the daemon has no queue).
  ModelHost *modelHost() const { return its_Host; }
  EngineQueue *engineQueue() const;

  // --- configuration validity reasons (ResBaseValidity.cpp) ---
  // Adds `msgid` to the object's reasons, or removes every occurrence of it, then rebuilds
  // the ConfigValidity text in list order and publishes it through the control point
  // (`what`: RESGROUP or RELATIONSHIP; other kinds publish nothing).
  void setConfigValidity(ResKind what, uint32_t msgid, bool add);
  std::vector<uint32_t> getConfigValidityIds();
  // The ConfigValidity text of a list of reasons (0 and numbers above 177 give the bad-id
  // text).
  static std::string configValidityText(const std::vector<uint32_t> &reasons);
  void setParent(RG *parent);
  RG *getParent();
  void invalidateResetBit();

  // --- event subscriptions (Subscriptions.cpp) ---
  struct subscription {
    std::string Consumer;
    uint32_t EventFamily = 0;
    uint64_t EventFilter = 0;
  };
  // Replaces the object's list with copies of the array's well-formed elements (three
  // elements: consumer text, family, filter; others are skipped with a trace), and hands
  // the change to the engine while its queue runs.
  void setSubscription(const zv_array_t *subscriptions);
  std::vector<subscription> getSubscriptions();
  // Around a change of the attribute by a command: saves and clears the initial-event bits
  // of the array (prepSubscription), and clears or sets them again (prepSubscription2).
  void prepSubscription(zv_array_t *subscriptions);
  void prepSubscription2(zv_array_t *subscriptions, bool clear);
  // Schedules the reset of the initial-event bits on the worker.
  void resetInitialEventBit();
  // Starts the serialised registry update of the reset; its begin step is
  // doSubscriptionWQTBgn, at once or when the update's turn comes.
  void resetSubscriberInitBit();
  void doSubscriptionWQTBgn(upd_rc_t rc, WQTObj *upd);
  // Writes every subscription with filter 0 to the object's registry row and tells the
  // engine; inside an update that may write.
  void resetSubscriberInitBitUpd();
  // TOLVA::copySubscriptionValues: a deep copy of a subscription array (its well-formed
  // elements), freed with cu_free_array_1.
  static zv_array_t *copySubscriptionValues(const zv_array_t *subscriptions);

  // --- dynamic relationship check (DynVerifyRel.cpp) ---
  // Checks that a resource with a node list can still be placed by its groups' allowed
  // nodes and its relationships' partners, adding the reasons 157 to 160 where not.
  void dynVerifyRel();

  // --- the checks of the engine's orders ---
  // Hands a refused action back to the engine (REJECT_ACTION with `code`, in the calling
  // thread's sequence), which destroys it; false, the answer of a check that refuses.
  bool refuseAction(Action *action, Action_RC code);

  // --- engine work handlers' helpers (ResBaseWork.cpp) ---
  // One engine call about this object in the calling thread's sequence (RC_NOGO without an
  // engine queue).
  KARV_RC karvCall(karv_calls_t call, workparm_t parm = {});
  // MODIFY_ATTRIBUTES: an object the engine knows tells it its changed attributes, taken
  // and cleared at once.
  void reportModified();
  // MODIFY_REQUEST: an object the engine knows hands it the item's request list, and only
  // the request bit of its changes is cleared.
  void reportRequests(workparm_t requests);
  // A work item's end: counted done, and an object marked for deletion handed to
  // deleteMe (false).
  void endWork();

  // --- reference counting and the engine's use ---
  // Takes a reference for a walk copy: false (no reference) when the object is gone. The
  // caller holds the lock of the list that names the object; the object's own lock is not
  // taken.
  bool holdForWalk();
  void inUse(bool touch);
  unsigned getRefCt() const { return its_RefCt.load(); }
  std::mutex &getLock() { return its_Lock; }

 protected:
  // The list field of a reverse list every object holds; none for another list.
  ResList **baseList(ObjChg_t type);
  // getPtr and setPtr on one list field (the caller holds the holder's lock): the list
  // itself or a walk copy (none when absent or empty); replacing it with `ptr`.
  static ResList *readList(ResList *list, bool actual);
  static void replaceList(ResList *&field, ResList *ptr);
  // With the object's lock held: true, and the object marked gone, when it may be
  // destroyed now. Each path that can end an object (decRef, deleteSelf, inUse, deleteMe)
  // changes its mark or count and claims in one hold of the lock, so exactly one of them
  // wins and no other thread touches the object after the winner has let go of the lock.
  bool claimDestruction();
  // The reference count of an object claimed for destruction.
  static constexpr unsigned GONE_COUNT = ~0u;
  // Destroys the object now, or defers it to the engine queue's delete list.
  void destroy(bool onKARVQ);
  // The object a retirement of this resource retires: itself, or the aggregate of a fixed
  // constituent.
  ResBase *retireCandidate();
  // Undoes a retirement when `object` (a resource) or its candidate is retired.
  static void resurrect(ResBase *object);
  // Retires `object` when it is a resource that nothing refers to; what is left to do once
  // no lock is held goes into `later`.
  static void retireIfUnreferenced(ResBase *object, bool locked, RetiredResources::Aftermath &later);
  // Whether `member` counts in a holder's member count: a group, an equivalency, a floating
  // or concurrent resource and a resource that stands for a group count while they have
  // members, anything else always. Adding and removing a member change the count by it, and
  // the kinds' recounts use the same rule.
  static bool countsAsMember(ResBase *member);

 private:
  // A submission of this node waiting for its message: the body it sent, and whether the
  // protocol applied it or ended it (guarded by its_ReqLock).
  struct Submission {
    std::vector<char> body;
    enum { PENDING, APPLIED, FAILED } outcome = PENDING;
  };
  // With its_ReqLock held by `held`: waits until no other submission of this object is in
  // flight (the wait for a message lets go of the lock, and a second submission must not
  // check the requests before the first one's are applied); false when the bound ran out.
  bool awaitTurn(std::unique_lock<std::mutex> &held);
  // Sends `body` with its_ReqLock held by `held` and waits for its outcome; false when it
  // failed or the wait ran out.
  bool replicateRequest(std::unique_lock<std::mutex> &held, std::vector<char> body);
  // The outcome of the waiting submission whose body is `p` (nothing when none waits).
  void settleSubmission(const char *p, size_t len, bool applied);
  void applyRequestMessage(const struct RequestMessage &m, bool rg, bool master);
  bool userFieldsEnabled();
  // The groups and managed resources, each with a walk reference that the caller gives back.
  static std::vector<ResBase *> holdRequestHolders(ObjectDirectory &objects);

  ModelHost *const its_Host;
  Submission *its_Submission = nullptr;

 public:
  // Fields, in declaration order.
  char *rsrcName = nullptr;
  unsigned its_IVN = 0;
  char *rsrcOldName = nullptr;
  zv_resource_handle_t rsrcHndl{};
  void *pElmt = nullptr;
  int32_t its_WorkCt = 0;
  // Written under its_Lock; atomics so that the plain readers never race with a writer.
  std::atomic<bool> its_Valid{false};
  bool its_Defined = true;
  std::atomic<bool> its_Touched{false};
  std::atomic<bool> its_DeleteMe{false};
  bool its_DeletePending = false;
  bool its_ManualMode = false, its_OnlineSent = false, its_OnlineTO = false, its_MaximumTO = false,
       its_PendingTO = false, its_OfflineTO = false, its_OfflineSent = false, its_ResetTO = false,
       its_ResetSent = false;
  std::atomic<bool> its_Gone{false};
  bool its_Virtual = false;
  int32_t its_Retries = 0, its_OfflineRetries = 0, its_ResetRetries = 0;
  int32_t its_Modified = 0;
  int32_t its_InvalidCt = 0;
  bool its_InError = false;
  std::mutex its_Lock;
  std::mutex its_MbrLock;
  dorv_base::ClockCondition its_ReqCV;
  std::mutex its_ReqLock;
  RequestList itsRequests;
  RequestList itsNewRequests;
  cu_error_t *pError = nullptr;
  std::vector<EventRegistration> regEvntId;
  bool regEvnt[MAX_NUM_EVENT] = {};
  ModelRcp *pRcp = nullptr;
  ResList *itsMbrOfEqu = nullptr;
  ResList *itsInValidMbrOfEqu = nullptr;
  ResList *itsTgtOfRel = nullptr;
  ResList *itsSrcOfRel = nullptr;
  ResList *itsAllowedNodeOfRG = nullptr;
  // The places of itsAllowedNodeOfRG's groups (thousands may be allowed on one node or
  // equivalency); there whenever the list is, changed with it under its_Lock.
  std::unique_ptr<ListIndex> itsAllowedNodeOfRGPlaces;
  ResList *itsExcludedNodeOfRG = nullptr;
  ResList *itsExcludedNodeOfMBR = nullptr;
  ResList *its_MbrRsrc = nullptr;
  std::atomic<unsigned> its_MbrCnt{0};
  RG *its_pRG = nullptr;
  Root *its_pRoot = nullptr;
  Resource *its_pAggr = nullptr;
  std::atomic<unsigned> its_RefCt{0};
  ResKind rsrcKind = UNDEFINED;
  ResAttr_t its_Attr{};
  unsigned its_Mandatory = 0;
  ResSelPolicy its_Policy = ANYPOLICY;
  zv_array_t *RsrcExcludedList = nullptr;
  ResList *RsrcExcludedNodes = nullptr;
  bool its_Registered = false;
  unsigned its_NodeIDCnt = 0;
  std::vector<subscription> itsSubscriptions;
  char *EquSelectString = nullptr;
  char *EquMbrClass = nullptr;
  wqt_resource_class_id_t EquClassId = 0;
  ResList *itsInvalidRes = nullptr;
  ClassInfo *pResClass = nullptr;
  bool itsHasInfo = true;
  zv_structured_data_t *pMoveStatus = nullptr;
  RG *itspParent = nullptr;
  std::vector<uint32_t> MsgID;
  std::vector<bool> itsResetInitBit;
  bool itsResetInitBitValid = false;
  bool its_Uncontrollable = false;
};

// Adds `delta` to a count that must never go below zero; asserts that in debug builds.
void adjustCount(std::atomic<unsigned> &count, int delta);
void adjustCount(int32_t &count, int delta);
