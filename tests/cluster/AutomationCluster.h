#pragma once
// Fixture of the automation scenarios: a three-node cluster of VEK.Ombreld beside VEK.Ninveld
// and VEK.Tessikd, the scenarios' groups defined through dorvctl, the states dorvctl lists, and
// bounded waits that look every 100 ms and audit the cluster at each look:
// - no floating resource online on two nodes that are up;
// - no daemon restarted;
// - the rules a scenario adds (an order of start or stop).
// Once a scenario is over, every group's request is met or a problem shown, and every node that
// is up names one configuration version.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/wqt/WqtHubChannel.h"
#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/Running.h"

namespace cluster_test {

// One resource of a class as dorvctl lists it.
struct ListedResource {
  std::string handle, name;
  std::string node;  // the node of a fixed resource, empty for a floating aggregate
  bool floating = false;
  unsigned state = 0;
};

// What dorvctl lists at one look: the groups' states and the resources of both classes.
struct Snapshot {
  std::set<std::string> up;  // the nodes that are up
  std::map<std::string, unsigned> groups;
  std::vector<ListedResource> resources;
  // The state of the first fixed resource of the name (0 when none is listed).
  unsigned state(const std::string &name) const;
  unsigned group(const std::string &name) const;
  // The up node where a constituent of floating `name` is online ("" when none), and its handle.
  std::string onlineNodeOf(const std::string &name, std::string *handle = nullptr) const;
  // The states, for a failure's message.
  std::string text() const;
};

class AutomationCluster {
 public:
  // Operational states as dorvctl lists them.
  static constexpr unsigned ONLINE = 1, OFFLINE = 2, FAILED_OFFLINE = 3, STUCK_ONLINE = 4, PENDING_ONLINE = 5;
  // The actions of a group's SubmitRequest.
  enum Request { START = 0, STOP = 1, MOVE = 2, CANCEL = 3, LOCK = 4, UNLOCK = 5 };
  // Kinds of a managed relationship between groups.
  enum Kind { ANTICOLLOCATED = 2, DEPENDS_ON = 7, FORCE_DOWN = 10 };

  // `createOptions` go to dorvctl create; the resource restart time-out is set to its minimum.
  explicit AutomationCluster(std::vector<std::string> createOptions = {});
  ~AutomationCluster();

  TestCluster &cluster() { return agents_.cluster(); }
  // dorvctl; a resource verb goes through a node that is up.
  CommandResult ctl(std::vector<std::string> args);
  // dorvctl that must succeed; a failure is a finding.
  CommandResult must(std::vector<std::string> args);
  // dorvctl running on while the scenario goes on (events), through a node that is up.
  std::unique_ptr<Running> running(std::vector<std::string> args);
  const std::string &nodeId(const std::string &node) const { return agents_.nodeId(node); }
  const std::vector<std::string> &nodes() const { return agents_.nodes(); }

  // The master's node as the daemons of the up nodes name it; empty while they disagree.
  std::string master();
  // Sets control class values ("TimeOut=1") and waits until every up node reads them.
  void settings(const std::vector<std::string> &values);

  // Group rg1 with a floating VEK.Test resource t whose constituents are on every node.
  void defineFloatingGroup();
  // Group rg2 on node2: a VEK.Application a, which starts a small process and watches it,
  // that depends on a VEK.Test resource d. Without `comesUp` a's start command starts nothing.
  void defineDependentGroup(bool comesUp = true);
  // A further member of a group: a VEK.Application on node2 whose start command returns at once.
  void defineApplicationMember(const std::string &name, const std::string &group, bool comesUp = true);
  // Defines a VEK.Test resource fixed on a node (with further attributes) and makes it a
  // member of the group.
  void defineTestMember(const std::string &name, const std::string &node, const std::string &group,
                        const std::vector<std::string> &attrs = {});
  void defineGroup(const std::string &name);
  // A floating VEK.Test resource `name` with a constituent on each of `over` (every node when
  // empty), a member of the group; the floating aggregate's handle.
  std::string defineFloatingMember(const std::string &name, const std::string &group, std::vector<std::string> over = {});
  // A managed relationship of `kind` from group `source` to group `target`.
  void relateGroups(const std::string &source, Kind kind, const std::string &target);
  // Sets the group nominally online (or offline).
  void setNominal(const std::string &group, bool online);
  // A request on the group through a node that is not the master; the answer's text.
  CommandResult submit(const std::string &group, Request action);
  // The process that application `name`'s start command started (0 when none), and its kill.
  int applicationProcess(const std::string &name);
  bool killApplicationProcess(const std::string &name);
  // Forces the operational state of the VEK.Test resource with the handle.
  void forceState(const std::string &handle, unsigned state);

  // What dorvctl lists now; the last look's.
  Snapshot look();
  const Snapshot &last() const { return last_; }
  std::vector<ListedResource> listed(const std::string &className);
  std::set<std::string> upNodes();
  // Kills or starts a node with dorvctl.
  void killNode(const std::string &node);
  void startNode(const std::string &node);
  // The node's daemon trace of VEK.Ombreld, the older file first.
  std::string trace(const std::string &node);
  // The engine's report of `name` (with "/vars" and the like) through a node that is not the master.
  CommandResult diagnose(const std::string &name);

  // Looks every 100 ms, at most `bound`, until `holds` for the look; audits each look.
  bool waitFor(const std::function<bool(const Snapshot &)> &holds, std::chrono::milliseconds bound);
  // Looks for `span` and audits each look, expecting nothing to end it.
  void watchFor(std::chrono::milliseconds span);
  // A rule checked at each look from now on: it gives a finding's text, or "" when it holds.
  void addRule(std::function<std::string(const Snapshot &)> rule) { rules_.push_back(std::move(rule)); }
  void clearRules() { rules_.clear(); }
  // Audits from now on: floating `a` and `b` never online on one up node; floating
  // `dependent` never online on a node where `supporter` is not.
  void auditApart(const std::string &a, const std::string &b);
  void auditSupported(const std::string &dependent, const std::string &supporter);
  // dorvd's test hook on the requests of a class (WqtHooks), in force when this returns.
  void hook(const std::string &className, dorv_wqt::WqtHookMode mode, uint32_t value = 0);
  // The audit of one look.
  void audit(const Snapshot &seen);
  // The end of a scenario: each group of `wanted` reaches its state or shows a problem
  // (Failed_Offline or Stuck_Online), and the up nodes agree on the configuration version,
  // within a bound.
  void finalAudit(const std::map<std::string, unsigned> &wanted);
  // Everything the audits found, one finding a line; empty when none.
  std::string findings() const;

 private:
  std::string asker();
  void found(const std::string &finding);
  std::string nodeOfId(const std::string &decimalId) const;
  std::string applicationPidFile(const std::string &name);
  // The commands of application `name`; without `comesUp` its start command starts nothing.
  void writeApplicationCommands(const std::string &name, bool comesUp);

  AgentCluster agents_;
  std::set<std::string> down_;
  std::vector<std::function<std::string(const Snapshot &)>> rules_;
  Snapshot last_;
  std::vector<std::string> findings_;
  std::set<std::string> applications_;
  std::unique_ptr<WqtHooks> hooks_;
};

}  // namespace cluster_test
