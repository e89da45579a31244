#pragma once
// The engine bridge: the adapter between the daemon's model and the automation engine
// behind its facade. It owns the facade, knows each daemon object under an engine name and
// a handle text (EngineHandles), keeps the trees waiting to be made in the engine, runs the
// engine sequences the engine work queue brackets its calls with, and turns the engine's
// orders into Action records. One per process: the engine is the process's.
//
// Every operation runs on the thread that holds the engine lock (the queue thread inside a
// sequence, or a command thread inside executeWorkitem); my_rc belongs to that thread.
// Operations that start a unit of work reset my_rc and return it; helpers only raise it.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "daemon/model/Action.h"
#include "daemon/bridge/BridgeHost.h"
#include "daemon/bridge/EngineHandles.h"
#include "daemon/bridge/KarvObserver.h"
#include "daemon/bridge/Problem.h"
#include "daemon/engineq/KarvBridge.h"
#include "daemon/model/ModelTypes.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Request.h"
#include "daemon/model/Resource.h"
#include "event/publisher/TolvaPublisher.h"

struct AgentOrder;
class AgentQueue;
class ManagedRelationship;
class Root;
class ResBase;
class Zel_KARVE;
class ZelResource;
struct zel_traceHandler;

// The kind of a diagnostic report; the name's suffix chooses its sections.
enum diag_type : int { DIAG_STATUS = 0 };

class TOLVA_KARV : public TOLVA_KARV_PUB, public KarvBridge {
 public:
  static constexpr const char *AGENT_NAME = "TOLVA_Agent/AGT";
  static constexpr int MAX_NODES = 128;
  // The longest engine names (the three-part and the four-part form) and an old name.
  static constexpr std::size_t MAX_NAME = 253, MAX_FIXED_NAME = 252, MAX_OLD_NAME = 254;
  static constexpr const char *TOO_LONG = "(to long)";

  // `tolva` is the daemon around the bridge, none in tests that read its lines on standard
  // output. A facade that cannot be made (a second one in the process) leaves the bridge
  // without it: constructionRc() is RC_OH_NO then.
  explicit TOLVA_KARV(BridgeHost *tolva);
  ~TOLVA_KARV() override;
  TOLVA_KARV(const TOLVA_KARV &) = delete;
  TOLVA_KARV &operator=(const TOLVA_KARV &) = delete;

  KARV_RC constructionRc() const { return my_rc; }

  // --- the queue's seam ---
  KARV_RC beginSequence() override;
  KARV_RC endSequence(std::list<void *> *actions) override;
  KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *actions) override;
  KARV_RC checkTree(Root *root, std::list<void *> &problems) override;
  // Asks the engine's order queue under the engine lock.
  bool ordersWaiting() override;
  ResBase *actionTarget(void *action) override;
  void discardArguments(karv_calls_t call, const KarvArgs &args) override;

  // --- the bridge object ---
  KARV_RC initializeCluster();
  KARV_RC reinitialize();
  // The engine file or a control command's data vector: header checks first (RC_NOGO, the
  // engine and my_rc untouched), then the vector's MAIN under the engine lock; its orders
  // go to `actions` (none: they stay queued), its reply to `reply` when asked.
  KARV_RC executeWorkitem(void *buffer, uint32_t length, std::list<void *> *actions, char **reply,
                          unsigned *replyLength);
  // The three header checks of a data vector from outside: size, total length, XOR.
  static bool workitemAcceptable(const void *buffer, uint32_t length, const char *&refusal);

  void log(const char *text);
  void log(const char *text, long value);
  void log(const char *text, const char *text2);
  void log(const char *text, ResBase *res);
  void eventlog(const char *text);
  void eventlog(const char *text, long value);
  void eventlog(const char *text, const char *text2);
  void eventlog(const char *text, ResBase *res);

  void setRc(KARV_RC rc) {
    if (rc > my_rc) my_rc = rc;
  }
  KARV_RC getRc() const { return my_rc; }

  static ResKind whatIs(ResBase *res);
  // Room for any engine name with its end.
  using NameText = std::array<char, 255>;
  static void getName(ResBase *res, NameText &name);
  // New arrays the caller frees with delete[]; getOldName is null without an old name.
  static char *getName(ResBase *res);
  static char *getOldName(ResBase *res);

  // --- the pending trees (the configuration the next synchronisation makes) ---
  int Add_Configuration(ResBase *root);
  int Delete_Configuration(ResBase *root);
  bool Find_Config(ResBase *root) const;
  void Sync_Config();
  KARV_RC defineResource(ResBase *res);
  KARV_RC changeResource(ResBase *res) { return defineResource(res); }
  KARV_RC deleteResource(ResBase *res);
  // Makes the object (a tree's root: the whole tree) in the open configuration pass, within
  // the parent's node mask.
  void makeResource(ResBase *res, const uint32_t parentMask[4]);
  // Makes the member and links it to its container; false stops the container's loop.
  bool makeResourceMember(ResBase *container, const uint32_t mask[4], ResBase *member, const char *containerName,
                          int position);
  // The mask words of the nodes (the list is destroyed).
  void calculateNodeMask(ResList *nodes, uint32_t mask[4]);
  void updateResAttr(ResKind kind, ZelResource *resource, const ResAttr_t &attr, uint32_t policy);
  KARV_RC updateRGAttr(ZelResource *resource, const RGAttr_t &attr, const char *name);
  // The object's engine resource as the only one selected (RC_NOGO when it is not known).
  void selectResource(ResBase *res);

  // --- nodes ---
  enum Node_Action : int32_t { INCLUDE = 0, EXCLUDE = 1 };
  KARV_RC defineNode(Node *node);
  KARV_RC deleteNode(Node *node);
  KARV_RC excludeNode(Node *node);
  KARV_RC includeNode(Node *node);
  KARV_RC excludeIfEmpty(Node *node);
  void actionNode(Node *node, Node_Action action, bool suppressEvent);
  // The slot (1 to 127) the node holds, 0 for none.
  int nodeSlot(Node *node) const;

  // --- relationships and verification ---
  // The engine name of a relationship kind and condition; "bind/" in front for the kinds
  // that have the bind form when `is_agg`.
  std::string makeRelName(bool is_agg, uint32_t rel_type, uint32_t rel_cond);
  void makeRelationship(ManagedRelationship *rel, ResBase *res, const char *res_name, bool is_agg, uint32_t rtype,
                        const uint32_t nodes[4]);
  KARV_RC verifyTree(Root *root, std::list<Problem *> &problems);
  KARV_RC verifyResource(ResBase *res, std::list<Problem *> &problems);

  // --- changed attributes (the change mask's steps in bit order, the first failure ends it) ---
  KARV_RC modifyAttr(ResBase *res, long what, RequestList *requests = nullptr);
  void modifyAttrName(ResBase *res);
  void modifyAttrRG(ResBase *res);
  void modifyAttrAttr(ResBase *res);
  void modifyAttrRGExcludeList(ResBase *res);
  // With `updateConfig` in a partial update of its own that first removes the object's old
  // subscriptions; the initial-event subscribers are related first.
  void modifyAttrSubscriptionList(ResBase *res, bool updateConfig);
  KARV_RC setSuspended(ResBase *res, bool suspended);
  // The requests of `given` (a list the model built for this call), else the object's own
  // new requests, as engine requests; every request taken is destroyed, `given` is left
  // empty and then evaluated.
  void modifyAttrRequests(ResBase *res, RequestList *given);

  // --- fail-over and publishers ---
  // The removed members (the list is the bridge's) as the equivalency's exclude list for
  // one evaluation.
  KARV_RC initiateFailover(ResBase *eqv, ResList *memberList);
  // "ALL" and "WQT" in the setting (case-sensitive) give the publisher mask.
  KARV_RC setPublishers(const char *text);
  static int publisherMask() { return sv_pubs; }

  // --- tree commands and locks (the tree forms address the tree's top group) ---
  void selectTrees(const std::vector<ResBase *> &tops);
  KARV_RC testResource(ResBase *res);
  KARV_RC deactivateResource(ResBase *res);
  KARV_RC cancelResource(ResBase *res);
  // The reset request lives for one evaluation.
  KARV_RC resetResource(ResBase *res, Node *node);
  // "lock/count" one up or down (never below 0), the new count.
  uint32_t incrementLock(ZelResource *r);
  uint32_t decrementLock(ZelResource *r);
  // One count down; true when it was the last lock (a count already 0 releases nothing).
  bool releasesLastLock(ZelResource *r);
  bool lockAlreadyChecked(ZelResource *r);
  // `noGlobalLock`: the caller holds the engine lock (an operator's request); its lock
  // request carries the force variable.
  KARV_RC lockResource(ResBase *res, bool noGlobalLock);
  KARV_RC unlockResource(ResBase *res, bool noGlobalLock);
  KARV_RC lockTree(Root *root);
  KARV_RC unlockTree(Root *root);
  // All or nothing: a failed call gives back every count it added.
  KARV_RC lockTrees(const ResList &rootList);
  KARV_RC unlockTrees(const ResList &rootList);
  KARV_RC setQuorum(bool in_quorum, bool in_pending);
  KARV_RC setSession(bool in_session);
  KARV_RC startKARV();
  KARV_RC stopKARV(bool delayed);

  // --- orders ---
  KARV_RC getActions(std::list<void *> *actList);
  bool findValues(AgentOrder *order, const char *varName, long &intVal, const char *&strVal);
  void processOrder(AgentOrder *order, std::list<void *> &actList);
  void processObservation(AgentOrder *order);
  void SetRGState(RG *res, AgentOrder *order);
  void checkStopComplete(long mode);
  void gatherSupporters(Action *action, ResBase *res);

  // --- observations and action outcomes (rejectAction and returnAction consume the action) ---
  KARV_RC reportProgress(ResBase *res, uint32_t reason, const char *reason_text, uint32_t action);
  KARV_RC rejectAction(Action_RC rc, Action *act);
  KARV_RC returnAction(Action_RC rc, Action *act);
  KARV_RC reportAction(Action_RC rc, ResBase *res, ActType act);
  KARV_RC reportState(ResBase *res, wqt_opstate_t state);
  KARV_RC reportState(Node *node, node_state_t state);
  KARV_RC setResOpQuorum(ResBase *res, RBOQStatus status);
  KARV_RC setResHealthState(ResBase *res, wqt_healthstate_t health);
  KARV_RC reportMoveState(ResBase *res, zv_movestate_t state);

  // --- diagnostic reports ---
  // A growable report text.
  class Report;
  // The engine's view of the resource of the name, which may end in a section suffix
  // ("/vars", "/hist", "/reqs", "/votes", "/all"), or of the object's engine name: a new
  // array the caller frees with delete[], whatever went wrong. Built holding the engine lock,
  // taken on the calling thread.
  char *getDiagnostics(const char *name, diag_type type = DIAG_STATUS);
  char *getDiagnostics(ResBase *res, diag_type type = DIAG_STATUS);
  // The position of a status bit in the label tables: 0 for 0, else the smallest n of at
  // least 1 with 2^(n-1) not below v.
  static long bitmapping(uint32_t v);

  // --- publishers ---
  void registerPub(TolvaPublisher *publisher) override;
  static TolvaPublisher *publisher() { return sv_tolva_pub; }

  // --- the engine's hold on daemon objects ---
  // Marks the object in use by the engine and gives its handle text.
  std::string holdObject(ResBase *res);
  // The hold ends: the object leaves the handle table, then gives back its mark.
  void releaseObject(ResBase *res);
  const EngineHandles &handles() const { return its_Handles; }

  Zel_KARVE *facade() const { return my_karve.get(); }
  uint32_t configToken() const { return static_cast<uint32_t>(config_token); }
  bool configSyncNeeded() const { return config_sync_needed; }

  // The bridge the engine's callbacks reach (the live one), null without one.
  static TOLVA_KARV *current() { return sv_current; }
  // A harness's observer (none: null); set before the bridge is used.
  void setObserver(KarvObserver *observer) { my_observer = observer; }
  KarvObserver *observer() const { return my_observer; }

 private:
  struct Configuration {
    ResBase *root;
    bool committed;
  };

  // The pointer checks of a guarded command: false (RC_OH_NO, its line) without the daemon
  // or the facade.
  bool checked(const char *label);
  // One trace line, built in the bridge's 1024-byte buffer; a longer line is cut.
  struct Line {
    char text[1024];
    std::size_t used = 0;
    Line() { text[0] = '\0'; }
    Line &append(const char *part);
    Line &append(long value);
  };
  static Line compose(const char *text);
  static Line compose(const char *text, long value);
  static Line compose(const char *text, const char *text2);
  static Line compose(const char *text, ResBase *res);
  void writeLine(bool event, const char *line);
  // Whether the lines go anywhere: a host may drop them, and then none is composed.
  bool narrated() const { return my_tolva == nullptr || my_tolva->keepsNarration(); }
  // The engine lock taken or given back; false (RC_OH_NO, the line with the result) on failure.
  bool obtainLock(int mode, const char *failureLine);
  bool releaseLock(const char *failureLine);
  // The command's result, read while the lock is still held, then the lock given back;
  // RC_OH_NO when that failed.
  KARV_RC releaseWith(const char *failureLine);
  // The engine names of the objects joined with blanks (a name with a blank is left out with
  // the line); the list is destroyed.
  std::string joinEngineNames(ResList *objects, long &count, const char *label);
  // The engine resource of the name as the only one selected; false (RC_OH_NO) on failure.
  bool selectByName(const char *name, const char *processing);
  // The object's engine resource, none for a name that is too long.
  ZelResource *findEngine(ResBase *res);
  // The handle text of an object the engine holds, the null text otherwise.
  std::string handleText(ResBase *res) const;
  // A guarded, synchronised command's start: false when it must stop.
  bool treeCommand(const char *label, const char *syncLine);
  // unlockTrees under the engine lock already taken.
  KARV_RC unlockTopsLocked(const std::vector<ResBase *> &tops);
  KARV_RC clusterFlag(const char *label, const char *syncLine, const char *missing, const char *variable, long value,
                      const char *text, const char *event);
  // The object's engine resource; none: RC_NOGO and the line with the object.
  ZelResource *engineResource(ResBase *res, const char *missing);
  // Sync_Config for a command: false (RC_OH_NO, the line with my_rc) when it failed.
  bool synced(const char *badLine);
  // The end of rejectAction and returnAction: the progress, the refused state, the action gone.
  KARV_RC finishOutcome(Action *act, uint32_t reason, const char *text, uint32_t progress);
  // The reports' writes without a command's reset and synchronisation, as makeResource uses them.
  void reportStateStep(ResBase *res, wqt_opstate_t state);
  void reportNodeStateStep(Node *node, node_state_t state);
  void setResOpQuorumStep(ResBase *res, RBOQStatus status);
  void setResHealthStateStep(ResBase *res, wqt_healthstate_t health);
  void reportMoveStateStep(ResBase *res, zv_movestate_t state);
  void destroyConfiguration(const Configuration &entry);
  // The resource's relationship lines of a report section (the selector's table).
  void addRelated(ZelResource *res, Report &report, int selector);
  // The report's status section, chosen by the resource's nature.
  void getDiagStatus(ZelResource *res, Report &report);
  // One request of modifyAttrRequests; false ends the command (a move for a non-group).
  bool injectRequest(ResBase *res, request &req, const char *name, bool given);
  // The engine names of the request's nodes joined with blanks; the node list is emptied.
  static std::string takeNodeNames(request &req);
  // The nodes the selected group's members run on; false when the group could not be
  // selected again.
  bool nodesRunningSelection(const char *name, std::string &text);

  std::unique_ptr<Zel_KARVE> my_karve;
  AgentQueue *my_queue = nullptr;
  BridgeHost *my_tolva;
  Node *my_nodes[130] = {};
  long config_token = 0;
  KARV_RC my_rc = RC_OK;
  std::list<Configuration> config_chain;  // front: the newest
  bool config_sync_needed = true;
  long lock_cycle = 0;
  EngineHandles its_Handles;
  zel_traceHandler *my_th = nullptr;
  KarvObserver *my_observer = nullptr;

  static TolvaPublisher *sv_tolva_pub;
  static int sv_pubs;
  static TOLVA_KARV *sv_current;
};

// The daemon's bridge, made by the engine queue thread before it serves (none until then).
extern TOLVA_KARV *gpKARV;
