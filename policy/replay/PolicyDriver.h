#pragma once
// What the policy's tests drive the engine through: the daemon's bridge commands with their
// arguments as plain values (TreeConfig.h, ReplayTypes.h), the records of what each engine
// sequence harvested, and lookups of the objects the engine knows.
//
// Two drivers implement it. BridgeReplay issues the bridge's facade calls itself against
// plain-value objects; the bridge driver (policy/bridge) runs the daemon's own bridge with
// real model objects. The policy's test programs are built once for each: each program
// links the one that defines makePolicyDriver. The engine is one per process: one driver at
// a time.
//
// Commands join the open engine sequence (one is begun when none is open); endSequence ends
// it and returns the orders drained from the engine's agent queue, in pop order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/facade/Zel_KARVE.h"
#include "policy/replay/Recorded.h"
#include "policy/replay/ReplayObject.h"
#include "policy/replay/ReplayTypes.h"
#include "policy/replay/TreeConfig.h"

namespace bridge_replay {

class PolicyDriver {
 public:
  static constexpr const char *cv_szAgent = "TOLVA_Agent/AGT";

  virtual ~PolicyDriver() = default;

  static std::vector<unsigned char> readFile(const std::string &path);
  // A ".tvs" program encoded as vendle encodes it (includes next to it), with the
  // definitions vendle's "-S" would give ("NAME=tokens").
  static std::vector<unsigned char> encodeProgram(const std::string &tvsPath,
                                                  const std::vector<std::string> &definitions = {});

  // The engine file run as the first work item: header checks, then executeWorkitem under
  // the engine lock (RC_NOGO for a refused header, RC_OH_NO above 4). mainResult() is the
  // engine's own result.
  virtual KarvRc loadEngineFile(std::vector<unsigned char> file) = 0;
  virtual int mainResult() const = 0;

  // The daemon's first start after the engine file ran: initCluster, startKARV,
  // setQuorum(true, false), setSession(true), setPublishers("ALL"), then defineNode (and
  // excludeNode) for each node; the worst result. The sequence stays open.
  virtual KarvRc startEngine(const std::vector<NodeConfig> &nodes, const std::string &clusterName = "vekcluster") = 0;

  virtual KarvRc initCluster(const std::string &clusterName = "vekcluster") = 0;
  // Every pending tree dropped and the bridge's resource configuration emptied.
  virtual KarvRc reinitialize() = 0;
  virtual KarvRc startKARV() = 0;
  virtual KarvRc stopKARV(bool delayed) = 0;
  virtual KarvRc setQuorum(bool inQuorum, bool pending) = 0;
  virtual KarvRc setSession(bool inSession) = 0;
  virtual KarvRc setPublishers(const char *text) = 0;

  // Nodes.
  virtual KarvRc defineNode(const NodeConfig &node) = 0;
  virtual KarvRc deleteNode(const std::string &node) = 0;
  virtual KarvRc excludeNode(const std::string &node) = 0;
  virtual KarvRc includeNode(const std::string &node) = 0;
  virtual KarvRc excludeIfEmpty(const std::string &node) = 0;

  // The trees defined to the engine become exactly `trees` (new ones defined, missing ones
  // deleted, the rest changed) and are synchronised at once.
  virtual KarvRc syncTrees(const std::vector<GroupConfig> &trees) = 0;

  // Observations.
  virtual KarvRc reportState(const std::string &resource, wqt_opstate_t state) = 0;
  virtual KarvRc reportNodeState(const std::string &node, NodeState state) = 0;
  virtual KarvRc setResOpQuorum(const std::string &resource, RBOQStatus status) = 0;
  virtual KarvRc setResHealthState(const std::string &resource, wqt_healthstate_t health) = 0;
  virtual KarvRc reportMoveState(const std::string &resource, zv_movestate_t state) = 0;
  // Action outcomes; `act` is the kind of action the outcome belongs to.
  virtual KarvRc rejectAction(ActionRc reason, const std::string &resource, ActType act,
                              wqt_opstate_t rejectState = static_cast<wqt_opstate_t>(127)) = 0;
  virtual KarvRc returnAction(ActionRc reason, const std::string &resource, ActType act) = 0;
  virtual KarvRc reportAction(ActionRc reason, const std::string &resource) = 0;

  // Requests given as a list (a replicated request message); lock requests lock or unlock.
  virtual KarvRc modifyAttrRequests(const std::string &object, std::vector<Request> requests) = 0;
  virtual KarvRc setSuspended(const std::string &object, bool suspended) = 0;
  // The object's event subscriptions become `subscriptions`, related again in an update of
  // their own (those asking for an initial event first, then an evaluation, then the rest).
  virtual KarvRc modifyAttrSubscriptionList(const std::string &object, std::vector<Subscription> subscriptions) = 0;
  // The group's exclude list becomes `nodes` (daemon names).
  virtual KarvRc modifyAttrRGExcludeList(const std::string &group, const std::vector<std::string> &nodes) = 0;

  // Members removed from an equivalency shown to the engine for one evaluation.
  virtual KarvRc initiateFailover(const std::string &equivalency, const std::vector<std::string> &removed) = 0;

  // Trees, named by their top group; locks.
  virtual KarvRc testTree(const std::string &group) = 0;
  virtual KarvRc deactivateTree(const std::string &group) = 0;
  virtual KarvRc cancelTree(const std::string &group) = 0;
  virtual KarvRc resetTree(const std::string &group, const std::string &node) = 0;
  virtual KarvRc lockResource(const std::string &object, bool noGlobalLock) = 0;
  virtual KarvRc unlockResource(const std::string &object, bool noGlobalLock) = 0;
  KarvRc lockTree(const std::string &group) { return lockResource(group, false); }
  KarvRc unlockTree(const std::string &group) { return unlockResource(group, false); }
  virtual KarvRc lockTrees(const std::vector<std::string> &groups) = 0;
  virtual KarvRc unlockTrees(const std::vector<std::string> &groups) = 0;

  // Ends the open sequence (none open: begins one first); endSequenceResult() is the
  // bridge's result.
  virtual std::vector<HarvestedOrder> endSequence() = 0;
  virtual KarvRc endSequenceResult() const = 0;
  virtual bool inSequence() const = 0;

  // Lookups. Objects are named by engine name ("app/Fixed/VEK.Test/n1"), by daemon name
  // when that is unique ("app", "rg1", "n1"), or "name@node" for the fixed resource of that
  // name on a node (a floating resource's constituent "ip@n2").
  virtual const ReplayObject *findObject(const std::string &reference) const = 0;
  ReplayObject &object(const std::string &reference);
  std::string engineName(const std::string &reference) { return object(reference).engineName; }
  // Every daemon object the driver has made, in the order it made them.
  virtual const std::vector<const ReplayObject *> objects() const = 0;
  // The engine name of the object whose "config/pointer" text this is; empty when none.
  virtual std::string engineNameOfPointer(const std::string &pointer) const = 0;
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
  bool configurationUpdateOpen() const;
  // The engine's evaluation passes so far.
  std::uint64_t evaluationPasses() const;

  // Whether commands reach the engine through the daemon's own model objects (the bridge
  // driver): what the daemon refuses before its bridge (a request naming a node it does not
  // know) then never reaches the engine.
  virtual bool throughDaemonModel() const = 0;

  // What the driver itself found wrong, in order: the bridge driver checks each group
  // report against the state the bridge set on the daemon's group; the replay finds none.
  virtual const std::vector<std::string> &findings() const = 0;

  // Records. The facade calls are the replay's own: the bridge driver records none.
  virtual const std::vector<FacadeCall> &facadeCalls() const = 0;
  virtual const std::vector<SequenceRecord> &sequences() const = 0;
  // The engine's trace lines, its published event vectors and its request notifications.
  std::vector<std::string> traces() const { return recorded::traces(); }
  std::vector<RequestNotification> notifications() const { return recorded::notifications(); }
  std::vector<std::vector<unsigned char>> events() const { return recorded::events(); }
  virtual Zel_KARVE &facade() = 0;
};

// The driver this test program runs through.
std::unique_ptr<PolicyDriver> makePolicyDriver();

}  // namespace bridge_replay
