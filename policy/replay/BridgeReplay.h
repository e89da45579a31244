#pragma once
// The daemon's engine bridge replayed for policy tests: it owns an engine facade and issues
// the facade calls the bridge makes for each of its commands, in the bridge's order and
// with its variable names, values, requests and relationship names, against plain-value
// configuration (TreeConfig.h) instead of the daemon's model.
//
// A test loads the policy's engine file, starts the engine the way the daemon does, defines
// nodes and trees, then drives commands; each command joins the open engine sequence (one
// is begun when none is open) and endSequence ends it and returns the harvested orders:
//
//   BridgeReplay replay;
//   replay.loadEngineFile(BridgeReplay::readFile(path));
//   replay.startEngine({{"n1"}});           // initCluster, startKARV, quorum, session, nodes
//   replay.syncTrees({rg1});
//   auto orders = replay.endSequence();     // e.g. "ClusterManager:1@app/Fixed/VEK.Test/n1"
//   replay.reportState("app", WQT_OPSTATE_ONLINE);
//   orders = replay.endSequence();
//
// Objects are named by engine name ("app/Fixed/VEK.Test/n1"), by daemon name when that is
// unique ("app", "rg1", "n1"), or "name@node" for the fixed resource of that name on a node
// (a floating resource's constituent "ip@n2"). Every facade call and its result, every
// sequence's End_Workitem result, evaluation passes and orders, the engine's trace lines,
// events and request notifications are recorded for PolicyInvariants and for the test.
// The engine is one per process: one replay at a time.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/facade/Zel_KARVE.h"
#include "policy/replay/ReplayCallbacks.h"
#include "policy/replay/ReplayObject.h"
#include "policy/replay/ReplayTypes.h"
#include "policy/replay/TreeConfig.h"

namespace bridge_replay {

class BridgeReplay {
 public:
  static constexpr const char *cv_szAgent = "TOLVA_Agent/AGT";

  // The facade and the daemon's software agent, as the bridge's constructor makes them.
  BridgeReplay();
  ~BridgeReplay();
  BridgeReplay(const BridgeReplay &) = delete;
  BridgeReplay &operator=(const BridgeReplay &) = delete;

  static std::vector<unsigned char> readFile(const std::string &path);
  // A ".tvs" program encoded as vendle encodes it (includes next to it), with the
  // definitions vendle's "-S" would give ("NAME=tokens").
  static std::vector<unsigned char> encodeProgram(const std::string &tvsPath,
                                                  const std::vector<std::string> &definitions = {});

  // The engine file run as the first work item: header checks, then executeWorkitem under
  // the engine lock (RC_NOGO for a refused header, RC_OH_NO above 4). mainResult() is the
  // engine's own result.
  KarvRc loadEngineFile(std::vector<unsigned char> file);
  int mainResult() const { return iv_mainResult; }

  // The daemon's first start after the engine file ran: initCluster, startKARV,
  // setQuorum(true, false), setSession(true), setPublishers("ALL"), then defineNode (and
  // excludeNode) for each node; the worst result. The sequence stays open.
  KarvRc startEngine(const std::vector<NodeConfig> &nodes, const std::string &clusterName = "vekcluster");

  KarvRc initCluster(const std::string &clusterName = "vekcluster");
  // Every pending tree dropped and the bridge's resource configuration emptied.
  KarvRc reinitialize();
  KarvRc startKARV();
  KarvRc stopKARV(bool delayed);
  KarvRc setQuorum(bool inQuorum, bool pending);
  KarvRc setSession(bool inSession);
  KarvRc setPublishers(const char *text);

  // Nodes.
  KarvRc defineNode(const NodeConfig &node);
  KarvRc deleteNode(const std::string &node);
  KarvRc excludeNode(const std::string &node);
  KarvRc includeNode(const std::string &node);
  KarvRc excludeIfEmpty(const std::string &node);

  // The trees defined to the engine become exactly `trees` (new ones defined, missing ones
  // deleted, the rest changed) and are synchronised at once.
  KarvRc syncTrees(const std::vector<GroupConfig> &trees);

  // Observations.
  KarvRc reportState(const std::string &resource, wqt_opstate_t state);
  KarvRc reportNodeState(const std::string &node, NodeState state);
  KarvRc setResOpQuorum(const std::string &resource, RBOQStatus status);
  KarvRc setResHealthState(const std::string &resource, wqt_healthstate_t health);
  KarvRc reportMoveState(const std::string &resource, zv_movestate_t state);
  // Action outcomes; `act` is the kind of action the outcome belongs to.
  KarvRc rejectAction(ActionRc reason, const std::string &resource, ActType act,
                      wqt_opstate_t rejectState = static_cast<wqt_opstate_t>(127));
  KarvRc returnAction(ActionRc reason, const std::string &resource, ActType act);
  KarvRc reportAction(ActionRc reason, const std::string &resource);

  // Requests given as a list (a replicated request message); lock requests lock or unlock.
  KarvRc modifyAttrRequests(const std::string &object, std::vector<Request> requests);
  KarvRc setSuspended(const std::string &object, bool suspended);
  // The object's event subscriptions become `subscriptions`, related again in an update of
  // their own (those asking for an initial event first, then an evaluation, then the rest).
  KarvRc modifyAttrSubscriptionList(const std::string &object, std::vector<Subscription> subscriptions);
  // The group's exclude list becomes `nodes` (daemon names).
  KarvRc modifyAttrRGExcludeList(const std::string &group, const std::vector<std::string> &nodes);

  // Members removed from an equivalency shown to the engine for one evaluation.
  KarvRc initiateFailover(const std::string &equivalency, const std::vector<std::string> &removed);

  // Trees, named by their top group; locks.
  KarvRc testTree(const std::string &group);
  KarvRc deactivateTree(const std::string &group);
  KarvRc cancelTree(const std::string &group);
  KarvRc resetTree(const std::string &group, const std::string &node);
  KarvRc lockResource(const std::string &object, bool noGlobalLock);
  KarvRc unlockResource(const std::string &object, bool noGlobalLock);
  KarvRc lockTree(const std::string &group) { return lockResource(group, false); }
  KarvRc unlockTree(const std::string &group) { return unlockResource(group, false); }
  KarvRc lockTrees(const std::vector<std::string> &groups);
  KarvRc unlockTrees(const std::vector<std::string> &groups);

  // Ends the open sequence (none open: begins one first): Sync_Config, Zel_Ins_End_Workitem,
  // then the agent queue drained in pop order. endSequenceResult() is the bridge's result.
  std::vector<HarvestedOrder> endSequence() { return finishSequence(true); }
  KarvRc endSequenceResult() const { return iv_endSequenceResult; }
  bool inSequence() const { return iv_fInSequence; }

  // Lookups.
  ReplayObject &object(const std::string &reference);
  const ReplayObject *findObject(const std::string &reference) const;
  std::string engineName(const std::string &reference) { return object(reference).engineName; }
  // Every daemon object the replay has made, in the order it made them.
  const std::deque<ReplayObject> &objects() const { return iv_objects; }
  // The engine name of the object whose "config/pointer" text this is; empty when none.
  std::string engineNameOfPointer(const std::string &pointer) const;
  ZelResource *resource(const std::string &reference);
  std::uint32_t variable(const std::string &reference, const char *name);
  std::string variableText(const std::string &reference, const char *name);
  // The object's forward relationships as "name>partner engine name", in the engine's order.
  std::vector<std::string> relationships(const std::string &reference);

  // What an online of the resource would carry as supporters, as the bridge gathers them:
  // the partners of its forward "StartsAfter..." and "DependsOn..." and of its backward
  // "HasMember..." relationships, each once, by engine name; "?name" for a partner whose
  // "config/pointer" names no daemon object (the bridge fails the drain on it).
  std::vector<std::string> supporters(const std::string &reference);

  // Records.
  const std::vector<FacadeCall> &facadeCalls() const { return iv_calls; }
  const std::vector<SequenceRecord> &sequences() const { return iv_sequences; }
  std::vector<std::string> traces() const { return recorded::traces(); }
  std::vector<RequestNotification> notifications() const { return recorded::notifications(); }
  std::vector<std::vector<unsigned char>> events() const { return recorded::events(); }
  bool configurationUpdateOpen() const;
  Zel_KARVE &facade() { return *iv_pKarve; }

 private:
  using Mask = std::uint32_t[4];
  static constexpr Mask cv_allNodes = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  struct Configuration {
    ReplayObject *root;
    bool committed;
  };

  // The recorded facade call.
  int note(const char *call, const std::string &argument, int result);
  void setRc(KarvRc rc) {
    if (rc > iv_rc) iv_rc = rc;
  }
  // Joins the open sequence, beginning one when none is open.
  void joinSequence();
  // A command's start: the sequence joined, the result reset and, when `synced`, pending
  // trees synchronised; false (RC_OH_NO) when that failed.
  bool startCommand(const char *command, bool synced);
  // The engine lock once more, as the lock commands take it; false (RC_OH_NO) when refused.
  bool obtainLock();
  // The object's engine resource; null (RC_NOGO) when the engine does not know it.
  ZelResource *engineOf(const ReplayObject &object);
  KarvRc beginSequence();
  // What the bridge does with drained orders that reaches the engine or the objects: a
  // delayed stop completed resets the cluster's "flag/mode", disconnects release objects.
  void applyDrainedOrders(const std::vector<HarvestedOrder> &orders);
  // Without `drain` the engine's orders stay queued for the next drain, as after an inline
  // invocation that has no action list.
  std::vector<HarvestedOrder> finishSequence(bool drain);

  // Configuration of the model.
  ReplayObject &modelObject(ReplayObject::Kind kind, const std::string &name, const std::string &className,
                            const std::string &node);
  ReplayObject &defineGroup(const GroupConfig &config);
  void defineRelationships(const GroupConfig &config);
  std::string makeEngineName(const ReplayObject &object) const;
  std::vector<ReplayObject *> definedNodes() const;
  ReplayObject *nodeObject(const std::string &name) const;

  // Making engine resources (the configuration pass).
  void syncConfig();
  void makeResource(ReplayObject &res, const Mask parentMask);
  bool makeResourceMember(ReplayObject &container, const Mask mask, ReplayObject &member,
                          const std::string &containerName, int position);
  void calculateNodeMask(const std::vector<std::string> &nodes, Mask mask);
  void updateResAttr(ReplayObject &res, ZelResource &engine);
  void updateRGAttr(ReplayObject &group, ZelResource &engine);
  void makeRelationship(const ReplayObject::Relationship &rel, ReplayObject &res, Relation kind, bool isAgg);
  static std::string makeRelName(bool isAgg, Relation kind, Condition condition);
  void modifyAttrSubscriptionList(ReplayObject &res, bool updateConfig);
  void modifyAttrRGExcludeListStep(ReplayObject &group);
  void modifyAttrRequestsStep(ReplayObject &res, std::vector<Request> *given);
  void reportResourceState(ReplayObject &res, wqt_opstate_t state);
  void reportNodeStateStep(ReplayObject &node, NodeState state);
  void setResOpQuorumStep(ReplayObject &res, RBOQStatus status);
  void setResHealthStateStep(ReplayObject &res, wqt_healthstate_t health);
  void reportMoveStateStep(ReplayObject &res, zv_movestate_t state);
  void reportProgress(ReplayObject &res, std::uint32_t reason, const std::string &text, std::uint32_t progress);

  // Selections and requests of the tree commands.
  void selectResource(ReplayObject &res);
  void selectTrees(const std::vector<ReplayObject *> &tops);
  int selectByName(const std::string &name);
  int clearSelection();
  int addRequest(const char *id, const char *source, const char *description, long order, long priority,
                 long modifiers, const std::vector<Zel_Variable> &variables);
  int removeRequest(const char *id, const char *source);
  int addRelationship(const std::string &relationship, const std::string &partner);
  int evaluate();
  std::uint32_t incrementLock(ZelResource &top);
  std::uint32_t decrementLock(ZelResource &top);
  // True when the holder let go of the last lock of the tree.
  bool releaseLock(ZelResource &top);
  bool lockAlreadyChecked(ZelResource &top);
  // A new lock cycle in which each tree top is counted once: up for `lock`, else down; the
  // tops whose count became 1 (lock) or 0 (unlock).
  std::vector<ReplayObject *> countTrees(const std::vector<std::string> &groups, bool lock);
  void actionNode(ReplayObject &node, bool exclude, bool suppressEvent);
  void resetResource(ReplayObject &res, ReplayObject &node);
  KarvRc clusterFlag(const char *variable, long value, const char *text);

  std::unique_ptr<Zel_KARVE> iv_pKarve;
  std::deque<ReplayObject> iv_objects;  // stable addresses: the daemon object pointers
  std::map<std::string, ReplayObject *> iv_byEngineName;
  std::unordered_map<std::string, std::vector<ReplayObject *>> iv_byName;  // by daemon name
  std::unordered_map<std::string, ReplayObject *> iv_byPointer;            // by "config/pointer" text
  std::vector<Configuration> iv_configChain;  // front: the newest
  ReplayObject *iv_nodeSlots[128] = {};
  long iv_configToken = 0;
  long iv_lockCycle = 0;
  bool iv_fConfigSyncNeeded = true;
  KarvRc iv_rc = RC_OK;
  bool iv_fInSequence = false;
  std::uint64_t iv_uPassesAtBegin = 0;
  int iv_mainResult = 0;
  KarvRc iv_endSequenceResult = RC_OK;
  std::string iv_command;  // the command being replayed
  std::vector<FacadeCall> iv_calls;
  std::vector<SequenceRecord> iv_sequences;
};

}  // namespace bridge_replay
