#pragma once
// The daemon's central object, one per process (global gpTOLVA): the typed object lists
// and class maps, the cluster, master and quorum state, the control class's settings, the
// command and version gates, and the machinery made at construction (WQT session and its
// dispatch thread, worker, provider, update controller, engine queue, publisher).
//
// Thread safety. The state flags are atomics written by the peer protocol's threads and
// read anywhere. Settings that own memory (node and master names, publishers, excluded
// nodes, engine file) are kept under a settings mutex and handed out as copies, so that
// no caller ever frees or keeps a pointer into them. Each object list has its own mutex;
// lookups walk a list under its mutex and never touch the shared cursor.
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

#include "daemon/core/TOLVATypes.h"
#include "daemon/model/ResBase.h"
#include "daemon/peer/Provider.h"
#include "daemon/support/Zel_Mutex.h"
#include "daemon/support/Zel_Synchronize.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"

class ClassInfo;
struct zel_traceHandler;
class PeerProtocol;
class RMACCommandGroupV1;
class KARVQThread;
class TolvaPublisherThread;
class ModelHost;
class Equivalency;
class Node;
class OmbrelRmcp;
class RG;
class ResTime;
class TOLVAProvider;
class WKThread;

class TOLVA : public ResBase {
 public:
  using ObjectList = std::list<ResBase *>;
  using ListPos = ObjectList::iterator;

  // The state alone: lists, maps, settings and flags at their start values, no threads
  // and no platform objects (tests and tools use it; the daemon builds the machinery too).
  TOLVA();
  // Builds the central object over the control point: see TOLVA.cpp for the order.
  explicit TOLVA(OmbrelRmcp *rmcp);
  ~TOLVA() override;
  TOLVA(const TOLVA &) = delete;
  TOLVA &operator=(const TOLVA &) = delete;

  // ---- State flags (written by the peer protocol, read anywhere) ----
  std::atomic<bool> its_Master{false};
  std::atomic<bool> its_Joined{false};
  std::atomic<bool> its_InConfig{false};
  std::atomic<bool> its_InCluster{false};
  std::atomic<bool> its_InSDT{false};
  std::atomic<bool> its_ConfigChgd{false};
  std::atomic<bool> its_KARVReady{true};
  std::atomic<bool> its_Disconnect{false};
  std::atomic<bool> its_Redirect{false};
  std::atomic<bool> its_UpdInvalid{false};
  std::atomic<bool> its_CfgReplaceBin{false};
  std::atomic<bool> its_InMigration{false};
  std::atomic<bool> its_NewCfgInit{false};
  std::atomic<bool> its_SRCWait{false};
  std::atomic<bool> its_SRCReplace{false};
  std::atomic<bool> its_InQuorum{false};
  std::atomic<bool> its_InPendingQuorum{false};
  std::atomic<bool> its_InConfigQuorum{false};
  std::atomic<bool> its_InSession{true};
  std::atomic<bool> its_Started{false};
  std::atomic<bool> its_Stopping{false};
  std::atomic<bool> its_KARVAutomation{false};
  std::atomic<bool> its_ReportedQuorum{true};
  std::atomic<bool> its_ReportedPendingQuorum{false};
  std::atomic<bool> its_ReportedSession{false};
  std::atomic<bool> its_alreadyInitializedRccp{false};
  std::atomic<bool> needVrfyProps{false};
  std::atomic<bool> inVerify{false};

  std::atomic<uint32_t> its_QuorumType{NORMAL_MODE};
  std::atomic<int32_t> its_QuorumCt{0};
  std::atomic<int32_t> its_StartupQuorumCt{0};
  std::atomic<uint32_t> itsOpQuorumState{NO_QUORUM};
  std::atomic<uint32_t> itsPreOpQuorumState{NO_QUORUM};
  std::atomic<uint64_t> its_OurCVN{0};
  std::atomic<uint32_t> its_myNodeNum{0};
  std::atomic<uint32_t> its_MasterNodeNum{0};
  std::atomic<uint64_t> its_MasterID{0};
  std::atomic<int32_t> itsTotalNodeCnt{0};
  std::atomic<uint32_t> verifyCnt{0};
  std::atomic<uint32_t> its_PriorNodeCt{0};
  std::atomic<uint32_t> its_ActiveTOLVAVersion{0x01010100};

  // The central object's lock and condition variable (peer protocol sections, the
  // verification count).
  Zel_Synchronize itsTOLVALock;

  // Timers of the daemon (owned by the peer protocol and the start-up).
  ResTime *its_pSDT = nullptr;
  ResTime *its_pWQTSDT = nullptr;
  ResTime *its_pCFGSDT = nullptr;
  std::atomic<Equivalency *> itsDefaultEqu{nullptr};

  // ---- Accessors ----
  bool isMaster() const { return its_Master; }
  bool isJoined() const { return its_Joined; }
  void mustRedirect(bool redirect) { its_Redirect = redirect; }
  uint32_t getMyNodeNum() const { return its_myNodeNum; }
  uint64_t getMasterID() const { return its_MasterID; }
  void setMasterID(uint64_t id);
  uint32_t getMasterNodeNum() const { return its_MasterNodeNum; }
  // Copies; "" when not known.
  std::string getMasterName() const;
  void setMasterName(const char *name);
  std::string getMyNodeName() const;
  void setMyNodeName(const char *name);
  // this node's configuration version while joined, otherwise 0.
  uint64_t getOurCVN() const { return its_Joined ? its_OurCVN.load() : 0; }
  int32_t getQuorumCt() const { return its_QuorumCt; }
  int32_t getStartupQuorumCt() const { return its_StartupQuorumCt; }
  uint32_t getOpQuorumState() const { return itsOpQuorumState; }
  uint32_t getPreOpQuorumState() const { return itsPreOpQuorumState; }
  uint32_t getQuorumType() const { return its_QuorumType; }
  void setQuorumType(uint32_t type) { its_QuorumType = type; }
  bool isInConfigQuorum() const { return its_InConfigQuorum; }
  bool isInQuorum() const { return its_InQuorum; }
  bool isInConfig() const { return its_InConfig; }
  std::string getTOLVAActiveVersion() const;
  uint32_t getTOLVAActiveVersionNum() const { return its_ActiveTOLVAVersion; }
  void setTOLVAActiveVersion(uint32_t version);
  void setInMigration(int value) { its_InMigration = value != 0; }
  bool getInMigration() const { return its_InMigration; }
  void setNewCfgInit(int value) { its_NewCfgInit = value != 0; }
  bool getNewCfgInit() const { return its_NewCfgInit; }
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
  int32_t getTotalNodeCnt() const { return itsTotalNodeCnt; }
  void setDefaultEqu(Equivalency *equivalency) { itsDefaultEqu = equivalency; }
  Equivalency *getDefaultEqu() const { return itsDefaultEqu; }
  // Stores the node object of this node in gpSelf.
  void setSelf(Node *self);
  // The attributes with which the provider joins the peer group.
  const Attr &getGroupAttributes() const { return tolvaAttr; }
  // The engine bridge's log and event-log texts, written to the daemon trace.
  void log(const char *text);
  void eventlog(const char *text);
  // Starts the framework's command threads once.
  void createCmdThread();

  // ---- Object lists (one mutex each) ----
  void enqueue(Lists list, ResBase *object);
  // Takes the first object off the list into `object` (null when empty).
  void dequeue(Lists list, ResBase *&object);
  // Enumeration with the list's one cursor, for a single user of the list at a time: the
  // cursor never points at an erased entry. With `erase` the object returned is removed.
  ResBase *getFirst(Lists list, bool erase);
  ResBase *getNext(Lists list, bool erase);
  ResBase *enumerate(bool restart, Lists list, bool erase);
  // The position of the last object (constructors keep it as their place in the list) and
  // the last object; meaningful right after enqueue.
  ListPos lastElmt(Lists list);
  ResBase *lastElmtBase(Lists list);
  int getCount(Lists list);
  // `position` must still be in the list (a place kept from lastElmt).
  void eraseThis(Lists list, ListPos position);
  // Removes every occurrence of the object.
  void removeThis(Lists list, ResBase *object);
  // Copies the list under its mutex (the caller takes references where it needs them).
  std::vector<ResBase *> snapshot(Lists list);
  static const char *getListName(char *buffer, Lists list);

  // ---- Lookups: the first match in list order, or null ----
  ResBase *findRsrcByName(Lists list, const char *name);
  ResBase *findRsrcByRH(Lists list, const zv_resource_handle_t *handle);
  // The managed resource of LISTMGDRSRC that stands for the handle's managed resource.
  ResBase *findRsrcByMgdRH(const zv_resource_handle_t *handle);
  Node *findNodeByID(const unsigned long long *nodeId);
  Node *nodeNum2nodeObj(uint32_t nodeNumber);
  // A copy of the node's name; "" when no node has that number.
  std::string nodeNum2Name(uint32_t nodeNumber);
  // The first object of the list for which `match` holds, walking under the list's mutex;
  // `match` must not take a list mutex.
  ResBase *findFirst(Lists list, const std::function<bool(ResBase *)> &match);

  // ---- Class maps ----
  void mapInsert(uint16_t classId, ClassInfo *info);
  void mapInsert(const char *className, ClassInfo *info);
  ClassInfo *getClsInfo(uint16_t classId);
  ClassInfo *findClassByName(const char *className);
  void setHasClsInfo(bool has);
  bool getHasClsInfo();

  // ---- Handles known to be gone ----
  void addToNotExist(const zv_resource_handle_t &handle);
  bool doesNotExist(const zv_resource_handle_t &handle);
  static bool isAFixedRsrc(const zv_resource_handle_t *handle);

  // Texts of quorum types and states; unknown values give "UNKNOWN [%d]".
  static std::string getQuorumTypeStr(uint32_t type);
  static std::string getQuorumState(uint32_t state);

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

  // ---- Start-up ----
  void initConfig();
  // The class control points of the daemon's classes, found or made once.
  void initRccp();
  // Builds the model from the registry inside one observation update, then queues the
  // order that completes the verification.
  void verifyConfig();
  // The peer protocol of the provider group (null for a central object without machinery).
  PeerProtocol *getProtocol() const { return its_Protocol; }

  // ---- Cluster reading through WQT (daemon/cluster) ----
  // Start-up steps of initConfig, in their order.
  void registerQuorumType();
  void getNodeCnt();
  void setNodeCnt(int count);
  void initClassInfo(RMACCommandGroupV1 *group);
  void initNodes();
  void initQuorum();
  // Stops the configuration-manager timer started by getNodeCnt (nothing when not queued).
  void stopCFGSDT();
  // Counts the event registrations of the configuration's verification (under itsTOLVALock).
  void incVerifyCnt();
  void decVerifyCnt();
  // Node numbers of the nodes whose exclusion is complete, in list order: a head of two
  // 32-bit words (count, 0), then one pair (node number, 0) per node.
  std::vector<uint32_t> getExclusionComplete();
  // Member-class information brought up to date through WQT; failures are raised.
  void getRsrcClsAttr(uint16_t classId, ClassInfo *&pInfo, bool chkCtrl);
  void getRsrcClsAttr(const char *className, ClassInfo *&pInfo, bool chkCtrl);
  // Whether a handle or class may fill a role (RESOURCE, TGTMBR, SOURCE, EQUMBR), and the
  // model object a handle names.
  bool isValidRHforKind(const zv_resource_handle_t *handle, ResKind kind, ResBase *&object, bool find);
  bool isValidClassforKind(uint16_t classId, ResKind kind);
  // Tests that the handles name existing resources; failures are raised.
  void validateRsrcRH(const zv_resource_handle_t *rsrcHndl, uint32_t cnt, bool relax, bool &gone);
  // The event callbacks of the node and peer-domain registrations: they live as long as
  // the central object (the session must end first).
  std::vector<std::shared_ptr<void>> its_EventCallbacks;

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
  // Stops the publisher's loop and waits for its thread (nothing when it never started).
  void stopPublisherThread();
  // Moves the list's cursor off `position` before it is erased.
  void protectCursor(Lists list, ListPos position);

  WKThread *pWorkerThread = nullptr;
  PeerProtocol *its_Protocol = nullptr;
  // The trace handler handed to the engine-file library, and the tree lock this object made.
  zel_traceHandler *traceHandler = nullptr;
  Zel_Mutex *its_OwnTreeLock = nullptr;
  std::mutex engineThreadsLock;  // guards the two threads
  std::unique_ptr<TolvaPublisherThread> its_PublisherThread;
  std::unique_ptr<KARVQThread> its_KARVQThread;
  // The resource model's view of this object, installed by the daemon's constructor.
  std::unique_ptr<ModelHost> its_ModelHost;
  std::array<ObjectList, LIST_COUNT> lists;
  std::array<ListPos, LIST_COUNT> iters;
  std::array<std::mutex, LIST_COUNT> listLocks;

  std::map<uint16_t, ClassInfo *> mapClass;
  std::map<std::string, ClassInfo *> mapName;
  mutable Zel_Mutex mapLock;  // guards both class maps and hasClsInfo
  Zel_Mutex its_CmdThreadStart;
  bool hasClsInfo = false;
  bool its_CmdThread = false;

  std::atomic<TOLVAProvider *> its_pTOLVAgrp{nullptr};
  std::atomic<Provider *> its_groupMember{nullptr};
  Attr tolvaAttr;

  std::atomic<uint32_t> its_RetryCnt{0};
  std::atomic<uint32_t> its_Automation{0};
  std::atomic<uint32_t> its_TimeOut{0};
  std::atomic<uint32_t> its_ResourceResetTimeOut{0};

  // Guards the settings that own memory below.
  mutable std::mutex settingsLock;
  std::string its_myNodeName;
  std::string its_MasterName;
  std::string its_pActiveTOLVAVersion = "1.1.1.0";
  std::vector<zv_resource_handle_t> its_ExcludedNodes;
  std::vector<Node *> its_ExcludedList;
  std::string its_Publishers;
  std::string its_pDeck;
  bool its_LogicDeckLoaded = false;

  std::array<std::atomic<uint16_t>, LIST_COUNT> its_ClassIDs{};
  std::string its_OldConfigFile;

  std::mutex notExistLock;  // guards notExistRH
  std::vector<zv_resource_handle_t> notExistRH;
};

// The central object; null until the init thread made it.
extern TOLVA *gpTOLVA;
