#pragma once
// The daemon's engine bridge replayed for policy tests (the plain-value driver of
// PolicyDriver.h): it owns an engine facade and issues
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
#include "policy/replay/ObjectIndex.h"
#include "policy/replay/PolicyDriver.h"

namespace bridge_replay {

class BridgeReplay : public PolicyDriver {
 public:
  // The facade and the daemon's software agent, as the bridge's constructor makes them.
  BridgeReplay();
  ~BridgeReplay() override;
  BridgeReplay(const BridgeReplay &) = delete;
  BridgeReplay &operator=(const BridgeReplay &) = delete;

  KarvRc loadEngineFile(std::vector<unsigned char> file) override;
  int mainResult() const override { return iv_mainResult; }
  KarvRc startEngine(const std::vector<NodeConfig> &nodes, const std::string &clusterName = "vekcluster") override;
  KarvRc initCluster(const std::string &clusterName = "vekcluster") override;
  KarvRc reinitialize() override;
  KarvRc startKARV() override;
  KarvRc stopKARV(bool delayed) override;
  KarvRc setQuorum(bool inQuorum, bool pending) override;
  KarvRc setSession(bool inSession) override;
  KarvRc setPublishers(const char *text) override;

  KarvRc defineNode(const NodeConfig &node) override;
  KarvRc deleteNode(const std::string &node) override;
  KarvRc excludeNode(const std::string &node) override;
  KarvRc includeNode(const std::string &node) override;
  KarvRc excludeIfEmpty(const std::string &node) override;

  KarvRc syncTrees(const std::vector<GroupConfig> &trees) override;

  KarvRc reportState(const std::string &resource, wqt_opstate_t state) override;
  KarvRc reportNodeState(const std::string &node, NodeState state) override;
  KarvRc setResOpQuorum(const std::string &resource, RBOQStatus status) override;
  KarvRc setResHealthState(const std::string &resource, wqt_healthstate_t health) override;
  KarvRc reportMoveState(const std::string &resource, zv_movestate_t state) override;
  KarvRc rejectAction(ActionRc reason, const std::string &resource, ActType act,
                      wqt_opstate_t rejectState = static_cast<wqt_opstate_t>(127)) override;
  KarvRc returnAction(ActionRc reason, const std::string &resource, ActType act) override;
  KarvRc reportAction(ActionRc reason, const std::string &resource) override;

  KarvRc modifyAttrRequests(const std::string &object, std::vector<Request> requests) override;
  KarvRc setSuspended(const std::string &object, bool suspended) override;
  KarvRc modifyAttrSubscriptionList(const std::string &object, std::vector<Subscription> subscriptions) override;
  KarvRc modifyAttrRGExcludeList(const std::string &group, const std::vector<std::string> &nodes) override;
  KarvRc initiateFailover(const std::string &equivalency, const std::vector<std::string> &removed) override;

  KarvRc testTree(const std::string &group) override;
  KarvRc deactivateTree(const std::string &group) override;
  KarvRc cancelTree(const std::string &group) override;
  KarvRc resetTree(const std::string &group, const std::string &node) override;
  KarvRc lockResource(const std::string &object, bool noGlobalLock) override;
  KarvRc unlockResource(const std::string &object, bool noGlobalLock) override;
  KarvRc lockTrees(const std::vector<std::string> &groups) override;
  KarvRc unlockTrees(const std::vector<std::string> &groups) override;

  // Sync_Config, Zel_Ins_End_Workitem, then the agent queue drained in pop order.
  std::vector<HarvestedOrder> endSequence() override { return finishSequence(true); }
  KarvRc endSequenceResult() const override { return iv_endSequenceResult; }
  bool inSequence() const override { return iv_fInSequence; }

  const ReplayObject *findObject(const std::string &reference) const override;
  const std::vector<const ReplayObject *> objects() const override;
  std::string engineNameOfPointer(const std::string &pointer) const override;

  bool throughDaemonModel() const override { return false; }
  const std::vector<std::string> &findings() const override { return iv_findings; }
  const std::vector<FacadeCall> &facadeCalls() const override { return iv_calls; }
  const std::vector<SequenceRecord> &sequences() const override { return iv_sequences; }
  Zel_KARVE &facade() override { return *iv_pKarve; }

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
  ObjectIndex iv_index;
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
  const std::vector<std::string> iv_findings;
  std::vector<SequenceRecord> iv_sequences;
};

}  // namespace bridge_replay
