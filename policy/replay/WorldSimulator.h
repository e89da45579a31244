#pragma once
// The world around the engine for scenario tests: it answers the "ClusterManager" orders of
// each sequence as a test resource manager would, one step per resource and sequence
// (online: accepted, then Pending Online, then Online; offline: accepted, then Offline;
// reset: accepted, then Offline), with failures configured per resource, and nodes that go
// down and come back. runToQuiescence ends sequences until one produces no order and no
// answer is left, and checks the policy invariants after each:
//
//   auto replay = makePolicyDriver();  ... engine file, startEngine, syncTrees ...
//   WorldSimulator world(*replay);
//   world.configure("app", {.failOnStart = true});
//   const auto rounds = world.runToQuiescence(20);
//   EXPECT_TRUE(world.quiescent());
//   EXPECT_EQ(world.violations(), std::vector<std::string>{});
//   EXPECT_EQ(world.state("app"), WQT_OPSTATE_FAILED_OFFLINE);
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "policy/replay/PolicyDriver.h"
#include "policy/replay/PolicyInvariants.h"

namespace bridge_replay {

class WorldSimulator {
 public:
  // How one resource's manager answers. The default answers every order as it should.
  struct Behaviour {
    bool failOnStart = false;        // an online ends Failed Offline
    bool noAnswer = false;           // orders are accepted by nobody: no answer at all
    bool onlineTimesOut = false;     // an online is accepted, then times out (the state stays)
    bool stayPending = false;        // an online is accepted, reports Pending Online and times out
    bool offlineTimesOut = false;    // an offline is accepted, then times out
    bool rejectOrders = false;       // every order is refused with `rejection`
    ActionRc rejection = RM_RETURNED_ERROR_RC;
  };

  explicit WorldSimulator(PolicyDriver &replay, std::uint64_t passCap = PolicyInvariants::cv_uPassCap);

  void configure(const std::string &resource, Behaviour behaviour);
  // What a resource really is; nodeUp reports it.
  void setState(const std::string &resource, wqt_opstate_t state);
  wqt_opstate_t state(const std::string &resource) const;

  // A node leaves: reported down and, with `suspend`, its recovery suspended; orders for
  // resources on it are refused (lost node) until it is up again.
  void nodeDown(const std::string &node, bool suspend = true);
  // The suspension of a node that left ends.
  void resumeNode(const std::string &node);
  // A node comes back: reported up, and each fixed resource on it that the engine knows
  // reports its state.
  void nodeUp(const std::string &node);
  // A node comes back as the daemon sees it: the node reported up alone; its resources
  // report in later sequences.
  void nodeJoins(const std::string &node);
  // Each fixed resource on the node that the engine knows reports its state.
  void reportResourcesOn(const std::string &node);

  // With the daemon's checks, an order is first refused as the daemon refuses an action
  // before it sends it: an online without quorum or session, any order for a resource on a
  // node that is down, an online on an excluded node, an order for an uncontrollable
  // resource or one in manual mode, an order of the kind still outstanding (the
  // ..._ALREADY_SENT codes), one that changes nothing (NOOP_RC) and one the state forbids
  // (INVALID_PER_STATE_RC with that state). Off, only lost nodes are refused.
  void checkActionsAsTheDaemon(bool on) { iv_fDaemonChecks = on; }

  // Ends sequences and answers their orders until a sequence produces no order and no
  // answer is pending, at most `maxRounds` times; the orders of each round that had any.
  std::vector<std::vector<HarvestedOrder>> runToQuiescence(unsigned maxRounds);
  bool quiescent() const { return iv_fQuiescent; }
  // The invariant violations of every sequence ended here, with the round they came in.
  const std::vector<std::string> &violations() const { return iv_violations; }
  // Every answer given, in order ("reportState app/Fixed/VEK.Test/n1 1").
  const std::vector<std::string> &answers() const { return iv_answers; }

 private:
  using Step = std::function<void()>;

  void answer(const HarvestedOrder &order);
  // The script of steps that answers an order; empty for no answer.
  std::deque<Step> script(const std::string &resource, std::uint32_t orderId);
  // The daemon's refusal of the order, or none.
  std::deque<Step> daemonRefusal(const std::string &resource, std::uint32_t orderId);
  Step rejectedInState(const std::string &resource, wqt_opstate_t state);
  Step report(const std::string &resource, wqt_opstate_t state);
  Step accepted(const std::string &resource, ActType act);
  Step timedOut(const std::string &resource, ActionRc reason);
  Step rejected(const std::string &resource, ActionRc reason);
  std::string nodeOf(const std::string &resource);

  PolicyDriver &iv_replay;
  PolicyInvariants iv_invariants;
  std::map<std::string, Behaviour> iv_behaviours;  // by engine name
  std::map<std::string, wqt_opstate_t> iv_states;  // by engine name
  std::map<std::string, std::deque<Step>> iv_pending;  // by engine name
  std::map<std::string, std::uint32_t> iv_pendingOrder;  // the order the pending steps answer
  std::vector<Step> iv_refusals;                          // the daemon's, for the next sequence
  std::set<std::string> iv_downNodes;             // daemon names
  std::vector<std::string> iv_violations;
  std::vector<std::string> iv_answers;
  bool iv_fQuiescent = false;
  bool iv_fDaemonChecks = false;
};

}  // namespace bridge_replay
