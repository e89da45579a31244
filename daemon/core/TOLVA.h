#pragma once
// The daemon's central object, one per process (global gpTOLVA): the model's directory of
// objects and classes, the cluster, master and quorum state, the control class's settings, the
// command and version gates, and the machinery made at construction (WQT session and its
// dispatch thread, worker, provider, update controller, engine queue, publisher).
//
// Thread safety. The state flags are atomics written by the peer protocol's threads and
// read anywhere. Settings that own memory (node and master names, publishers, excluded
// nodes, engine file) are kept under a settings mutex and handed out as copies, so that
// no caller ever frees or keeps a pointer into them. The object lists, lookups and class
// maps are the model's directory (daemon/model/ObjectDirectory.h), which this object owns.
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/cluster/ClusterStartup.h"
#include "daemon/cluster/ConfigVerifier.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/MemberClassReader.h"
#include "daemon/cluster/VerificationCount.h"
#include "daemon/core/TOLVABridgeHost.h"
#include "daemon/core/TOLVAClusterHost.h"
#include "daemon/core/TOLVAModelHost.h"
#include "daemon/core/TOLVATypes.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResBase.h"
#include "daemon/peer/ClusterRole.h"
#include "daemon/peer/Provider.h"
#include "daemon/support/Zel_Mutex.h"
#include "daemon/support/Zel_Synchronize.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/ThreadSafety.h"
#include "platform/base/Values.h"

class ClassInfo;
class ManagedRelationship;
class ModelRcp;
class Resource;
struct zel_traceHandler;
class PeerProtocol;
class RMACCommandGroupV1;
class KARVQThread;
class Message;
class TolvaPublisherThread;
class Equivalency;
class Node;
class OmbrelRmcp;
class RG;
class ResTime;
class TOLVAControlRccp;
class TOLVAProvider;
class WKThread;

class TOLVA : public ResBase {
 public:
  using ObjectList = ObjectDirectory::ObjectList;
  using ListPos = ObjectDirectory::ListPos;

  // The state alone: lists, maps, settings and flags at their start values, no threads
  // and no platform objects (tests and tools use it; the daemon builds the machinery too).
  TOLVA();
  // Builds the central object over the control point: see TOLVA.cpp for the order.
  explicit TOLVA(OmbrelRmcp *rmcp);
  ~TOLVA() override;
  TOLVA(const TOLVA &) = delete;
  TOLVA &operator=(const TOLVA &) = delete;

  // ---- The engine's work (TOLVAEngineWork.cpp) ----
  // START_KARV, STOP_KARV, SET_QUORUM, SET_SESSION and SET_PUBLISHER on the engine queue
  // thread; the first start loads the engine file and defines the cluster, every node and
  // every valid tree.
  void doKARVWork(ResWork *work, bool internal) override;
  // Reads the engine file whole into a new buffer the caller frees (die 6 when it cannot
  // be opened or read, die 1 without memory).
  void getLogicDeck(char *&buffer, size_t &length);
  bool getKARVAutomation() const { return its_KARVAutomation; }

  // ---- The first check of every engine order (TOLVAActionChecks.cpp) ----
  // Quorum and session for an online, the order's kind, then the target: a resource on a
  // node, whose node's check decides. A refusal has been handed to the engine.
  bool isActionValid(Action *action) override;

  // ---- The cluster role (decided by the peer protocol) and its getters ----
  ClusterRole &role() { return its_Role; }
  const ClusterRole &role() const { return its_Role; }
  bool isMaster() const { return its_Role.snapshot().master; }
  bool isJoined() const { return its_Role.snapshot().joined; }
  void mustRedirect(bool redirect) { its_Role.setRedirect(redirect); }
  uint32_t getMyNodeNum() const { return its_Role.snapshot().myNodeNum; }
  uint64_t getMasterID() const { return its_Role.snapshot().masterID; }
  void setMasterID(uint64_t id);
  uint32_t getMasterNodeNum() const { return its_Role.snapshot().masterNodeNum; }
  // Copies; "" when not known.
  std::string getMasterName() const { return its_Role.snapshot().masterName; }
  void setMasterName(const char *name) { its_Role.setMasterName(name ? name : ""); }
  // This node's configuration version while joined, otherwise 0.
  uint64_t getOurCVN() const;
  int32_t getQuorumCt() const { return its_Role.snapshot().quorumCt; }
  int32_t getStartupQuorumCt() const { return its_Role.snapshot().startupQuorumCt; }
  uint32_t getOpQuorumState() const { return its_Role.snapshot().opQuorumState; }
  uint32_t getPreOpQuorumState() const { return its_Role.snapshot().preOpQuorumState; }
  uint32_t getQuorumType() const { return its_Role.snapshot().quorumType; }
  void setQuorumType(uint32_t type) { its_Role.setQuorumType(type); }
  bool isInConfigQuorum() const { return its_Role.snapshot().inConfigQuorum; }
  bool isInQuorum() const { return its_Role.snapshot().inQuorum; }
  bool isInConfig() const { return its_Role.snapshot().inConfig; }
  int32_t getTotalNodeCnt() const { return its_Role.snapshot().totalNodeCnt; }

  // ---- The central object's own marks ----
  std::string getMyNodeName() const;
  void setMyNodeName(const char *name);
  std::string getTOLVAActiveVersion() const;
  uint32_t getTOLVAActiveVersionNum() const { return its_ActiveTOLVAVersion; }
  void setTOLVAActiveVersion(uint32_t version);
  void setInMigration(int value) { its_InMigration = value != 0; }
  bool getInMigration() const { return its_InMigration; }
  void setNewCfgInit(int value) { its_NewCfgInit = value != 0; }
  bool getNewCfgInit() const { return its_NewCfgInit; }
  // A binary configuration replacement is in process (commands wait for it).
  void setCfgReplaceBin(bool inProcess) { its_CfgReplaceBin = inProcess; }
  // The daemon has its WQT session.
  void setInSession(bool inSession) { its_InSession = inSession; }
  bool getInSession() const { return its_InSession; }
  // The engine was started on this node (the master), and automation runs.
  void setStarted(bool started) { its_Started = started; }
  bool getStarted() const { return its_Started; }
  // The engine found the cluster empty: 0 stopped, 1 started, 2 stopping; other modes
  // change nothing.
  void clusterIsEmpty(uint32_t mode);
  bool getStopping() const { return its_Stopping; }
  void setKARVAutomation(bool on) { its_KARVAutomation = on; }
  TOLVAProvider *getProvider() const { return its_pTOLVAgrp; }
  // The provider's general side (null before the provider exists).
  Provider *getGroupMember() const { return its_groupMember; }
  // The provider and its general side (the same object).
  void setProvider(TOLVAProvider *provider, Provider *member);
  // Leaves the peer group through the provider (nothing without one).
  void goodbyeGroup();
  // Members of the peer group as the provider counts them (0 without one).
  int32_t getMemberCount() const;
  const char *getSvConfigFn() const { return its_OldConfigFile.c_str(); }
  void setUpdInvalid() { its_UpdInvalid = true; }
  bool getUpdInvalid() const { return its_UpdInvalid; }
  void setDefaultEqu(Equivalency *equivalency) { itsDefaultEqu = equivalency; }
  Equivalency *getDefaultEqu() const { return itsDefaultEqu; }
  // Stores the node object of this node in gpSelf.
  void setSelf(Node *self);
  // The attributes with which the provider joins the peer group.
  const Attr &getGroupAttributes() const { return tolvaAttr; }
  // The engine bridge's log and event-log texts, written to the daemon trace.
  void log(const char *text);
  void eventlog(const char *text);
  BridgeHost &bridgeHost() { return its_BridgeHost; }
  // Starts the framework's command threads once.
  void createCmdThread();
  // dorvd holds the master's values of the daemon's resources: only the master reports
  // them, and a new master reports them all again.
  void reportAsMaster();
  // This daemon became or stopped being the master: its reports follow, and an engine that
  // runs here while another node is master may order nothing (only the master's acts).
  void masterChanged();

  // ---- The model's directory: object lists, lookups, class maps, gone handles ----
  ObjectDirectory &directory() { return its_Directory; }
  // The central object as the model objects' host.
  ModelHost &modelHost() { return its_ModelHost; }
  void enqueue(Lists list, ResBase *object) { its_Directory.enqueue(list, object); }
  void dequeue(Lists list, ResBase *&object) { its_Directory.dequeue(list, object); }
  ResBase *getFirst(Lists list, bool erase) { return its_Directory.getFirst(list, erase); }
  ResBase *getNext(Lists list, bool erase) { return its_Directory.getNext(list, erase); }
  ResBase *enumerate(bool restart, Lists list, bool erase) { return its_Directory.enumerate(restart, list, erase); }
  ListPos lastElmt(Lists list) { return its_Directory.lastElmt(list); }
  ResBase *lastElmtBase(Lists list) { return its_Directory.lastElmtBase(list); }
  int getCount(Lists list) { return its_Directory.getCount(list); }
  void eraseThis(Lists list, ListPos position) { its_Directory.eraseThis(list, position); }
  void removeThis(Lists list, ResBase *object) { its_Directory.removeThis(list, object); }
  std::vector<ResBase *> snapshot(Lists list) { return its_Directory.snapshot(list); }
  static const char *getListName(char *buffer, Lists list) { return ObjectDirectory::getListName(buffer, list); }
  ResBase *findRsrcByName(Lists list, const char *name) { return its_Directory.findRsrcByName(list, name); }
  ResBase *findRsrcByRH(Lists list, const zv_resource_handle_t *handle) {
    return its_Directory.findRsrcByRH(list, handle);
  }
  ResBase *findRsrcByMgdRH(const zv_resource_handle_t *handle) { return its_Directory.findRsrcByMgdRH(handle); }
  Node *findNodeByID(const unsigned long long *nodeId) { return its_Directory.findNodeByID(nodeId); }
  Node *nodeNum2nodeObj(uint32_t nodeNumber) { return its_Directory.nodeNum2nodeObj(nodeNumber); }
  std::string nodeNum2Name(uint32_t nodeNumber) { return its_Directory.nodeNum2Name(nodeNumber); }
  ResBase *findFirst(Lists list, const std::function<bool(ResBase *)> &match) {
    return its_Directory.findFirst(list, match);
  }
  void mapInsert(uint16_t classId, ClassInfo *info) { its_Directory.mapInsert(classId, info); }
  void mapInsert(const char *className, ClassInfo *info) { its_Directory.mapInsert(className, info); }
  ClassInfo *getClsInfo(uint16_t classId) { return its_Directory.getClsInfo(classId); }
  ClassInfo *findClassByName(const char *className) { return its_Directory.findClassByName(className); }
  void setHasClsInfo(bool has) { its_Directory.setHasClsInfo(has); }
  bool getHasClsInfo() { return its_Directory.getHasClsInfo(); }
  void addToNotExist(const zv_resource_handle_t &handle) { its_Directory.addToNotExist(handle); }
  bool doesNotExist(const zv_resource_handle_t &handle) { return its_Directory.doesNotExist(handle); }
  static bool isAFixedRsrc(const zv_resource_handle_t *handle) { return ObjectDirectory::isAFixedRsrc(handle); }

  // Texts of quorum types and states; unknown values give "UNKNOWN [%d]".
  static std::string getQuorumTypeStr(uint32_t type) { return ::getQuorumTypeStr(type); }
  static std::string getQuorumState(uint32_t state) { return ::getQuorumState(state); }

  // ---- Settings of the control class ----
  void setTimeOut(uint32_t seconds);
  void setResourceRestartTimeOut(uint32_t seconds);
  void setRetryCount(uint32_t count);
  void setAutomation(uint32_t automation);
  // Keeps copies of the handles of the array (ZV_RSRC_HANDLE_PTR elements); null clears.
  void setExcludedNodes(const zv_array_t *nodes);
  // A null or empty list clears the publishers.
  void setEnablePublishers(const char *publishers);
  uint32_t getTimeout() const { return its_TimeOut; }
  uint32_t getResourceResetTimeout() const { return its_ResourceResetTimeOut; }
  uint32_t getRetryCount() const { return its_RetryCnt; }
  uint32_t getAutomation() const { return its_Automation; }
  std::vector<zv_resource_handle_t> getExcludedNodes() const;
  // The enabled publishers; "" when none.
  std::string getEnablePublishers() const;

  // The engine file and whether it was loaded.
  void setLogicDeck(const char *path);
  std::string getLogicDeck() const;
  void setLogicDeckLoaded();
  bool getLogicDeckLoaded() const;

  // Resource class id of a daemon class by list index (0 to 9; others are ignored / 0).
  void setTOLVAclass(int index, int classId);
  uint16_t getTOLVAclass(int index) const;

  // ---- Gates ----
  cmd_allowed_t cmdAllowed() const;
  cmd_allowed_t cmdAllowed2() const;
  // May a cluster-wide registry update start (`wqt`: one caused by WQT observations).
  bool updAllowed(bool wqt) const;
  bool codeEnabled(uint32_t code) const;
  bool equivTOLVAVersions(uint32_t code) const;

  static int16_t swap16(int16_t value);
  static int32_t swap32(int32_t value);

  // Builds a new publisher list (the caller frees it with free); every list is accepted.
  static bool validatePublisherList(const char *list, char **out, bool trace);
  // The publisher list of the consumers (first element of each subscription's structured
  // data) joined by blanks: "" for none, " " when every name is empty.
  static bool validateSubscribers(const zv_array_t *subscriptions, char **out);

  // Marks the nodes of the excluded-node handles excluded and keeps them, sorted.
  void markNodeExcluded();
  std::vector<Node *> getExcludedList() const;
  // A node that leaves the model leaves the excluded nodes; with `writeRegistry` the
  // control class's ExcludedNodes attribute is rewritten inside the open update.
  void rmvExcludedNode(Node *node, bool writeRegistry);
  // Excludes a node that is going away (CHG_DELETE) or includes it again (CHG_ADD) in the
  // engine at once: whether the caller may go on.
  bool WQTUpd(chgd_t chg, Node *node);

  // ---- Control-class settings applied to the model (TOLVASettingsApplied.cpp) ----
  // A new excluded-node list: INCLUDE_NODE for the nodes no longer excluded, EXCLUDE_NODE
  // for every node of the list; the list is kept.
  void updExcludedNodes(const std::vector<Node *> *nodes);
  // START_KARV or STOP_KARV when the automation mode changes.
  void updAutomation(bool on);
  // SET_PUBLISHER with a copy of a changed publisher list (from code level 1.2.0.0 on).
  void updEnablePublishers(const char *publishers);

  // ---- Building and retiring model objects (TOLVAModel.cpp) ----
  cu_error_t *createEquObj(const zv_resource_handle_t *handle, const char *name, const char *memberClass,
                           const char *selectString, EquSelPolicy policy, uint32_t minimum,
                           const zv_array_t *subscriptions, ModelRcp *rcp, ResList *members, Equivalency *&equivalency,
                           bool inError) {
    return ModelBuilder(modelHost())
        .createEquObj(handle, name, memberClass, selectString, policy, minimum, subscriptions, rcp, members,
                      equivalency, inError);
  }
  cu_error_t *createRGObj(const zv_resource_handle_t *handle, const zv_resource_handle_t *allowedNodeHandle,
                          const char *name, uint32_t memberLocation, uint32_t priority, wqt_opstate_t nominalState,
                          ModelRcp *rcp, RG *&group, ResBase *allowedNode, const zv_array_t *excludedList,
                          const zv_array_t *subscriptions, bool inError) {
    return ModelBuilder(modelHost())
        .createRGObj(handle, allowedNodeHandle, name, memberLocation, priority, nominalState, rcp, group, allowedNode,
                     excludedList, subscriptions, inError);
  }
  cu_error_t *createRsrcObj(const zv_resource_handle_t *mgdrh, const char *rgName,
                            const zv_resource_handle_t *rsrcHandle, unsigned mandatory, ResKind kind, ModelRcp *rcp,
                            RG *group, ResSelPolicy policy, const zv_array_t *excludedList,
                            const zv_array_t *subscriptions, ResBase *found, Resource *&member, bool inError) {
    return ModelBuilder(modelHost())
        .createRsrcObj(mgdrh, rgName, rsrcHandle, mandatory, kind, rcp, group, policy, excludedList, subscriptions,
                       found, member, inError);
  }
  cu_error_t *createRelObj(const zv_resource_handle_t *handle, const zv_resource_handle_t *sourceHandle,
                           const zv_array_t *targetHandles, uint32_t rel, uint32_t cond, const char *name,
                           ModelRcp *rcp, ResList *targets, Resource *source, ManagedRelationship *&relationship,
                           bool inError) {
    return ModelBuilder(modelHost())
        .createRelObj(handle, sourceHandle, targetHandles, rel, cond, name, rcp, targets, source, relationship,
                      inError);
  }
  // The retired resources (the process's retired list).
  static void delRes(ResBase *resource, bool locked);
  static void releaseRsrcList(std::list<ResBase *> *resources);
  static zv_array_t *copySubscriptionValues(const zv_array_t *subscriptions) {
    return ResBase::copySubscriptionValues(subscriptions);
  }
  // Event registrations that bring real resources into the model (daemon/cluster).
  void regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner, bool chkCtrl) {
    its_Registrar.regRsrcListBySlct(selectString, className, owner, chkCtrl);
  }
  void regRsrcEvnt(const char *rgName, const zv_resource_handle_t *rh, const zv_resource_handle_t *rsrcHndl,
                   uint32_t mandatory, ResSelPolicy policy, ClassInfo *pClass, ModelRcp *pRcp, Resource *&pRsrc,
                   bool &rsrcGone) {
    its_Registrar.regRsrcEvnt(rgName, rh, rsrcHndl, mandatory, policy, pClass, pRcp, pRsrc, rsrcGone);
  }
  void regRsrcListByRH(const zv_array_t *members, std::list<void *> *&result, ResKind kind, bool relax,
                       bool chkCtrl) {
    its_Registrar.regRsrcListByRH(members, result, kind, relax, chkCtrl);
  }
  EventRegistrar &registrar() { return its_Registrar; }
  // The verifications of definitions in their three modes (daemon/cluster/ConfigVerifier.h):
  // define (chg and init false), change (chg), start-up (init).
  cu_error_t *verifyRGObj(const zv_resource_handle_t *allowedNodeHandle, const char *name, uint32_t memberLocation,
                          uint32_t priority, uint32_t nominalState, ResBase *&allowedNode, RG *group, bool chg,
                          bool init) {
    return its_Verifier.verifyRGObj(allowedNodeHandle, name, memberLocation, priority, nominalState, allowedNode,
                                    group, chg, init);
  }
  cu_error_t *verifyRsrcObj(const zv_resource_handle_t *rsrcHandle, const char *rgName, uint32_t mandatory,
                            ResKind kind, RG *&group, ResSelPolicy policy, ResBase *&object, bool &registrationFailed,
                            bool &rsrcGone, bool chg, bool init) {
    return its_Verifier.verifyRsrcObj(rsrcHandle, rgName, mandatory, kind, group, policy, object, registrationFailed,
                                      rsrcGone, chg, init);
  }
  cu_error_t *verifyEquObj(const char *name, const char *memberClass, const zv_array_t *explicitMembers,
                           const char *selectString, EquSelPolicy policy, uint32_t minimum, ResList &members,
                           Equivalency *equivalency, bool chg, bool init) {
    return its_Verifier.verifyEquObj(name, memberClass, explicitMembers, selectString, policy, minimum, members,
                                     equivalency, chg, init);
  }
  static cu_error_t *verifyEquLimits(EquSelPolicy policy, uint32_t minimum, bool selects) {
    return ConfigVerifier::verifyEquLimits(policy, minimum, selects);
  }
  cu_error_t *verifyRelObj(const zv_resource_handle_t *sourceHandle, const zv_array_t *targetHandles, uint32_t rel,
                           uint32_t cond, const char *name, ResList &targets, Resource *&source,
                           ManagedRelationship *relationship, bool chg, bool init) {
    return its_Verifier.verifyRelObj(sourceHandle, targetHandles, rel, cond, name, targets, source, relationship, chg,
                                     init);
  }
  // After a migration to a new active version: every managed resource reports its quorum
  // and move state again, so that the engine learns the new version's attributes.
  void refreshManagedResources();

  // ---- Start-up ----
  void initConfig() { its_Startup.initConfig(); }
  // The class control points of the daemon's classes, found or made once.
  void initRccp();
  // The control class's control point (pTOLVAControlRccp), found or made once and kept for
  // the daemon's life; null when it cannot be made (traced).
  TOLVAControlRccp *initTOLVAControlRccp();
  // Builds the model from the registry inside one observation update, reads the control
  // class's settings, then queues the order that completes the verification.
  void verifyConfig();
  // After a replacement that keeps the daemon running: marks the new configuration's
  // initialisation in progress (configuration commands wait) and queues its rebuild on the
  // worker (START_NEW_CONFIG).
  void scheduleNewCfgInit();
  // The worker's rebuild: the model read from the registry as at start-up, the settings,
  // every tree defined to the engine, then the initialisation flag cleared.
  void createNewRsrc();
  // Undefines every configuration object of the model, as the command order would
  // (relationships, top-level groups with their trees, equivalencies but `kept`, the
  // managed resources left), and destroys what this model retired: before the model is
  // read again from a replaced configuration (TOLVAModelRemoval.cpp).
  void removeAllObjects(ResBase *kept);
  // The peer protocol of the provider group (null for a central object without machinery).
  PeerProtocol *getProtocol() const { return its_Protocol; }
  // The protocol a central object without the machinery proposes through (tests).
  void setProtocol(PeerProtocol *protocol) { its_Protocol = protocol; }

  // ---- Requests on groups and resources (TOLVARequests.cpp) ----
  // Proposes a message to the peer group; false without a protocol.
  bool sendMsg(std::unique_ptr<Message> message);
  // An approved request message from the master: applied to the group or managed
  // resource of its handle on every node (the engine hears of it on the master only), or,
  // on a node that has neither, to the temporary object of the handle, made when absent.
  void applyRequest(const char *body, size_t length);
  // The protocol ended a request message without applying it: its submitter is told.
  void requestNotApplied(const char *body, size_t length);

  // ---- Cluster reading through WQT (daemon/cluster, owned here) ----
  ClusterStartup &startup() { return its_Startup; }
  VerificationCount &verification() { return its_Verification; }
  MemberClassReader &memberClasses() { return its_MemberClasses; }
  HandleChecks &handleChecks() { return its_HandleChecks; }
  // Start-up steps of initConfig, in their order.
  void registerQuorumType() { its_Startup.registerQuorumType(); }
  void getNodeCnt() { its_Startup.getNodeCnt(); }
  void setNodeCnt(int count);
  void initClassInfo(RMACCommandGroupV1 *group) { its_Startup.initClassInfo(group); }
  void initNodes() { its_Startup.initNodes(); }
  void initQuorum() { its_Startup.initQuorum(); }
  void stopCFGSDT() { its_Startup.stopCFGSDT(); }
  // Defines the daemon's audit-log resource (the start-up does not call it).
  void initAuditLogEntry(RMACCommandGroupV1 *group) { its_Startup.initAuditLogEntry(group); }
  // Counts the event registrations of the configuration's verification.
  void incVerifyCnt() { its_Verification.incVerifyCnt(); }
  void decVerifyCnt() { its_Verification.decVerifyCnt(); }
  // Node numbers of the nodes whose exclusion is complete, in list order: a head of two
  // 32-bit words (count, 0), then one pair (node number, 0) per node.
  std::vector<uint32_t> getExclusionComplete();
  // Member-class information brought up to date through WQT; failures are raised.
  void getRsrcClsAttr(uint16_t classId, ClassInfo *&pInfo, bool chkCtrl) {
    its_MemberClasses.getRsrcClsAttr(classId, pInfo, chkCtrl);
  }
  void getRsrcClsAttr(const char *className, ClassInfo *&pInfo, bool chkCtrl) {
    its_MemberClasses.getRsrcClsAttr(className, pInfo, chkCtrl);
  }
  // Whether a handle or class may fill a role (RESOURCE, TGTMBR, SOURCE, EQUMBR), and the
  // model object a handle names.
  bool isValidRHforKind(const zv_resource_handle_t *handle, ResKind kind, ResBase *&object, bool find) {
    return its_HandleChecks.isValidRHforKind(handle, kind, object, find);
  }
  bool isValidClassforKind(uint16_t classId, ResKind kind) { return its_HandleChecks.isValidClassforKind(classId, kind); }
  // Tests that the handles name existing resources; failures are raised.
  void validateRsrcRH(const zv_resource_handle_t *rsrcHndl, uint32_t cnt, bool relax, bool &gone) {
    its_HandleChecks.validateRsrcRH(rsrcHndl, cnt, relax, gone);
  }

  // ---- Engine ----
  // On the master in configuration: the publisher and engine queue threads on the first
  // start, then the engine work START_KARV with `first` (and STOP_KARV when automation is
  // off).
  void startEngine(bool first);

  // ---- Peers ----
  // A node's daemon joined or left the host membership.
  void nodeJoin(Node *node);
  void nodeLeave(Node *node);
  // Forgets the provider's registration of a node and the host-membership subscriber's.
  void providerUnRegister(uint32_t nodeNum);
  void subscriberNodeUnRegister(uint32_t nodeNum);

 private:
  // The cluster role (ClusterRole.h) and the marks of this object.
  ClusterRole its_Role;
  std::atomic<bool> its_UpdInvalid{false};
  std::atomic<bool> its_CfgReplaceBin{false};
  std::atomic<bool> its_InMigration{false};
  std::atomic<bool> its_NewCfgInit{false};
  std::atomic<bool> its_InSession{true};
  std::atomic<bool> its_Started{false};
  std::atomic<bool> its_Stopping{false};
  std::mutex its_StartStopLock;  // the two marks change together
  std::atomic<bool> its_KARVAutomation{false};
  // This daemon stopped being the master: its engine's orders are refused.
  std::atomic<bool> its_EngineRetired{false};
  // What the engine was last told of the quorum and the session (engine queue thread).
  bool its_ReportedQuorum = false, its_ReportedPendingQuorum = false, its_ReportedSession = false;
  // The first start: the engine file run, then the cluster, its nodes and trees defined.
  void firstStart();
  // Every node and every root handles the start item (each held while it does).
  void startMembers(ResWork *start);
  std::atomic<bool> its_alreadyInitializedRccp{false};
  std::atomic<uint32_t> its_ActiveTOLVAVersion{0x01010100};
  std::atomic<Equivalency *> itsDefaultEqu{nullptr};

  // The rows of the configuration classes read into the model, in one observation update.
  void loadRegistry();
  // Stops the publisher's loop and waits for its thread (nothing when it never started).
  void stopPublisherThread();
  WKThread *pWorkerThread = nullptr;
  PeerProtocol *its_Protocol = nullptr;
  // The trace handler handed to the engine-file library, and the tree lock this object made.
  zel_traceHandler *traceHandler = nullptr;
  Zel_Mutex *its_OwnTreeLock = nullptr;
  dorv_base::AnnotatedMutex engineThreadsLock;
  std::unique_ptr<TolvaPublisherThread> its_PublisherThread GUARDED_BY(engineThreadsLock);
  std::unique_ptr<KARVQThread> its_KARVQThread GUARDED_BY(engineThreadsLock);
  // The model objects' and the cluster reading's view of this object.
  TOLVAModelHost its_ModelHost{*this};
  TOLVAClusterHost its_ClusterHost{*this};
  TOLVABridgeHost its_BridgeHost{*this};
  ObjectDirectory its_Directory;
  VerificationCount its_Verification{its_ClusterHost};
  ClusterStartup its_Startup{its_ClusterHost, its_Verification};
  MemberClassReader its_MemberClasses{its_Directory};
  HandleChecks its_HandleChecks{its_ClusterHost, its_MemberClasses};
  EventRegistrar its_Registrar{its_ClusterHost, its_MemberClasses, its_HandleChecks, its_Verification};
  ConfigVerifier its_Verifier{its_ClusterHost, its_HandleChecks, its_Registrar, its_MemberClasses};
  Zel_Mutex its_CmdThreadStart;  // also orders the reporting switches
  bool its_CmdThread GUARDED_BY(its_CmdThreadStart) = false;

  std::atomic<TOLVAProvider *> its_pTOLVAgrp{nullptr};
  std::atomic<Provider *> its_groupMember{nullptr};
  Attr tolvaAttr;

  std::atomic<uint32_t> its_RetryCnt{0};
  std::atomic<uint32_t> its_Automation{0};
  std::atomic<uint32_t> its_TimeOut{0};
  std::atomic<uint32_t> its_ResourceResetTimeOut{0};

  // Guards the settings that own memory below.
  mutable dorv_base::AnnotatedMutex settingsLock;
  std::string its_myNodeName GUARDED_BY(settingsLock);
  std::string its_pActiveTOLVAVersion GUARDED_BY(settingsLock) = "1.1.1.0";
  std::vector<zv_resource_handle_t> its_ExcludedNodes GUARDED_BY(settingsLock);
  std::vector<Node *> its_ExcludedList GUARDED_BY(settingsLock);
  std::string its_Publishers GUARDED_BY(settingsLock);
  std::string its_pDeck GUARDED_BY(settingsLock);
  bool its_LogicDeckLoaded GUARDED_BY(settingsLock) = false;

  std::array<std::atomic<uint16_t>, LIST_COUNT> its_ClassIDs{};
  std::string its_OldConfigFile;
};

// The central object; null until the init thread made it.
extern TOLVA *gpTOLVA;
