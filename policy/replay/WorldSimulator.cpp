/*
 * Answers an engine's orders as the daemon and the resource managers would, so that a scenario
 * plays out over several sequences. runToQuiescence ends a sequence and hands its orders to
 * answer(), which queues a refusal or a script of deferred steps for the resource; then it runs
 * what is due, and the next sequence evaluates the results. A step that reports a state stores it
 * in iv_states first, so the daemon checks and later reports work from the same state. Behaviours
 * must be configured before the order they should affect, since a script is fixed when its order
 * is answered.
 */
#include "policy/replay/WorldSimulator.h"

namespace bridge_replay {

WorldSimulator::WorldSimulator(PolicyDriver &replay, std::uint64_t passCap)
    : iv_replay(replay), iv_invariants(passCap) {}

void WorldSimulator::configure(const std::string &resource, Behaviour behaviour) {
  iv_behaviours[iv_replay.engineName(resource)] = behaviour;
}

// The engine is not told: it keeps the earlier state until reportResourcesOn passes this one on,
// so a resource can change while its node is away.
void WorldSimulator::setState(const std::string &resource, wqt_opstate_t state) {
  iv_states[iv_replay.engineName(resource)] = state;
}

// A state set or reported here wins over the one recorded on the object, which serves only
// resources the simulator has no entry for.
wqt_opstate_t WorldSimulator::state(const std::string &resource) const {
  const ReplayObject *object = iv_replay.findObject(resource);
  if (object == nullptr) return WQT_OPSTATE_UNKNOWN;
  auto it = iv_states.find(object->engineName);
  return it != iv_states.end() ? it->second : object->state;
}

std::string WorldSimulator::nodeOf(const std::string &resource) {
  const ReplayObject *object = iv_replay.findObject(resource);
  return object != nullptr ? object->node : std::string();
}

void WorldSimulator::nodeDown(const std::string &node, bool suspend) {
  iv_downNodes.insert(node);
  // Suspended before the loss is reported, so whatever that report sets off already finds the
  // suspension in place.
  if (suspend) iv_replay.setSuspended(node, true);
  iv_replay.reportNodeState(node, NODE_DOWN);
}

void WorldSimulator::resumeNode(const std::string &node) { iv_replay.setSuspended(node, false); }

void WorldSimulator::nodeJoins(const std::string &node) {
  iv_downNodes.erase(node);
  iv_replay.reportNodeState(node, NODE_UP);
}

void WorldSimulator::nodeUp(const std::string &node) {
  nodeJoins(node);
  reportResourcesOn(node);
}

void WorldSimulator::reportResourcesOn(const std::string &node) {
  for (const ReplayObject *object : iv_replay.objects())
    if (object->kind == ReplayObject::Kind::Fixed && object->node == node && iv_replay.resource(object->engineName))
      iv_replay.reportState(object->engineName, state(object->engineName));
}

WorldSimulator::Step WorldSimulator::report(const std::string &resource, wqt_opstate_t state) {
  return [this, resource, state] {
    iv_states[resource] = state;
    iv_answers.push_back("reportState " + resource + " " + std::to_string(state));
    iv_replay.reportState(resource, state);
  };
}

WorldSimulator::Step WorldSimulator::accepted(const std::string &resource, ActType act) {
  return [this, resource, act] {
    iv_answers.push_back("returnAction " + resource + " " + std::to_string(act));
    iv_replay.returnAction(ACCEPTED_RC, resource, act);
  };
}

WorldSimulator::Step WorldSimulator::timedOut(const std::string &resource, ActionRc reason) {
  return [this, resource, reason] {
    iv_answers.push_back("reportAction " + resource + " " + std::to_string(reason));
    iv_replay.reportAction(reason, resource);
  };
}

WorldSimulator::Step WorldSimulator::rejected(const std::string &resource, ActionRc reason) {
  return [this, resource, reason] {
    iv_answers.push_back("rejectAction " + resource + " " + std::to_string(reason));
    iv_replay.rejectAction(reason, resource, ACT_NONE);
  };
}

WorldSimulator::Step WorldSimulator::rejectedInState(const std::string &resource, wqt_opstate_t state) {
  return [this, resource, state] {
    iv_answers.push_back("rejectAction " + resource + " " + std::to_string(INVALID_PER_STATE_RC));
    iv_replay.rejectAction(INVALID_PER_STATE_RC, resource, ACT_NONE, state);
  };
}

// The order of the tests decides the code when several apply: with quorum and session in place, an
// online for a resource on a node both down and excluded is refused with NODE_DOWN_RC.
std::deque<WorldSimulator::Step> WorldSimulator::daemonRefusal(const std::string &resource, std::uint32_t orderId) {
  const ReplayObject &target = iv_replay.object(resource);
  const ReplayObject *node = iv_replay.findObject(target.node);
  // The mask keeps the low seven bits, so a state of 129 compares as 1 below; manual mode is read
  // from the unmasked state.
  const auto current = static_cast<wqt_opstate_t>(state(resource) & 127);
  const bool manual = (state(resource) & WQT_OPSTATE_MANUAL_MODE) != 0;
  const bool online = orderId == 1;
  if (online && iv_replay.variable("Cluster", "flag/quorum") != 0) return {rejected(resource, NOT_IN_QUORUM_RC)};
  if (online && iv_replay.variable("Cluster", "flag/session") != 0) return {rejected(resource, LOST_SESSION_RC)};
  if (iv_downNodes.count(target.node) != 0) return {rejected(resource, NODE_DOWN_RC)};
  if (online && node != nullptr && node->excluded) return {rejected(resource, NODE_EXCLUDED_RC)};
  if (!target.controllable) return {rejected(resource, ACTION_NOT_SUPPORTED_RC)};
  if (manual) return {rejected(resource, MANUAL_MODE_RC)};
  // iv_pendingOrder keeps its entry after the steps have run, so iv_pending must also still hold
  // the resource. An order of another kind, such as an offline during an online, gets past this
  // test.
  auto outstanding = iv_pendingOrder.find(resource);
  if (outstanding != iv_pendingOrder.end() && outstanding->second == orderId && iv_pending.count(resource) != 0)
    return {rejected(resource, orderId == 1 ? ONLINE_ALREADY_SENT : orderId == 2 ? OFFLINE_ALREADY_SENT : RESET_ALREADY_SENT)};
  if (online) {
    if (current == WQT_OPSTATE_UNKNOWN || current == WQT_OPSTATE_INELIGIBLE || current == WQT_OPSTATE_PENDING_OFFLINE)
      return {rejectedInState(resource, current)};
    if (current == WQT_OPSTATE_ONLINE || current == WQT_OPSTATE_PENDING_ONLINE || current == WQT_OPSTATE_STUCK_ONLINE)
      return {rejected(resource, NOOP_RC)};
  } else if (orderId == 2) {
    if (current == WQT_OPSTATE_FAILED_OFFLINE) return {rejectedInState(resource, current)};
    if (current == WQT_OPSTATE_PENDING_OFFLINE || current == WQT_OPSTATE_OFFLINE) return {rejected(resource, NOOP_RC)};
  }
  return {};
}

// The order of the tests ranks the behaviours: no answer beats a lost node, which beats
// rejectOrders; for an online, onlineTimesOut beats stayPending, which beats failOnStart.
std::deque<WorldSimulator::Step> WorldSimulator::script(const std::string &resource, std::uint32_t orderId) {
  const Behaviour behaviour = iv_behaviours.count(resource) != 0 ? iv_behaviours.at(resource) : Behaviour{};
  if (behaviour.noAnswer) return {};
  if (iv_downNodes.count(nodeOf(resource)) != 0) return {rejected(resource, NODE_DOWN_RC)};
  if (behaviour.rejectOrders) return {rejected(resource, behaviour.rejection)};
  switch (orderId) {
    case 1:
      if (behaviour.onlineTimesOut) return {accepted(resource, ACT_SEND_ONLINE), timedOut(resource, ONLINE_TIMED_OUT_RC)};
      if (behaviour.stayPending)
        return {accepted(resource, ACT_SEND_ONLINE), report(resource, WQT_OPSTATE_PENDING_ONLINE),
                timedOut(resource, ONLINE_TIMED_OUT_RC)};
      return {accepted(resource, ACT_SEND_ONLINE), report(resource, WQT_OPSTATE_PENDING_ONLINE),
              report(resource, behaviour.failOnStart ? WQT_OPSTATE_FAILED_OFFLINE : WQT_OPSTATE_ONLINE)};
    case 2:
      if (behaviour.offlineTimesOut)
        return {accepted(resource, ACT_SEND_OFFLINE), timedOut(resource, OFFLINE_TIMED_OUT_RC)};
      return {accepted(resource, ACT_SEND_OFFLINE), report(resource, WQT_OPSTATE_OFFLINE)};
    case 4: return {accepted(resource, ACT_SEND_RESET), report(resource, WQT_OPSTATE_OFFLINE)};
    default: return {};
  }
}

void WorldSimulator::answer(const HarvestedOrder &order) {
  // Other roles and order numbers, such as the 4096 sent for a dropped resource, get no answer,
  // though they still count as orders of their round.
  if (order.role != "ClusterManager" || (order.orderId != 1 && order.orderId != 2 && order.orderId != 4)) return;
  // The order is carried out on the daemon object its "config/pointer" names.
  const std::string resource = iv_replay.engineNameOfPointer(order.text("config/pointer"));
  if (resource.empty()) return;
  if (order.orderId == 4) {
    // The bridge drops a reset meant for another node than the resource's.
    const std::string node = iv_replay.engineNameOfPointer(order.text("request/reset/node"));
    const ReplayObject *target = iv_replay.findObject(resource);
    if (!node.empty() && target != nullptr && node != iv_replay.engineName(target->node)) return;
  }
  // The daemon's refusal is answered at once; what is outstanding goes on.
  if (iv_fDaemonChecks)
    if (std::deque<Step> refusal = daemonRefusal(resource, order.orderId); !refusal.empty()) {
      iv_refusals.push_back(std::move(refusal.front()));
      return;
    }
  // A newer order replaces what is left of the answer to an older one.
  iv_pending[resource] = script(resource, order.orderId);
  iv_pendingOrder[resource] = order.orderId;
}

// With the default behaviour one online takes four rounds if the engine orders nothing more:
// accepted, Pending Online and Online are given at the end of rounds 1, 2 and 3, and round 4 finds
// nothing left. maxRounds must leave room for that last round, which is not in the result; rounds
// 2 and 3 are, with empty order lists.
std::vector<std::vector<HarvestedOrder>> WorldSimulator::runToQuiescence(unsigned maxRounds) {
  std::vector<std::vector<HarvestedOrder>> rounds;
  iv_fQuiescent = false;
  for (unsigned round = 1; round <= maxRounds; ++round) {
    const std::vector<HarvestedOrder> orders = iv_replay.endSequence();
    for (const std::string &violation : iv_invariants.check(iv_replay))
      iv_violations.push_back("round " + std::to_string(round) + ": " + violation);
    for (const HarvestedOrder &order : orders) answer(order);
    // Drops queues that ran out in the last round and scripts that were empty from the start. Left
    // in, they would keep the run from becoming quiescent, and front() below would be called on an
    // empty deque.
    std::erase_if(iv_pending, [](const auto &entry) { return entry.second.empty(); });
    if (orders.empty() && iv_pending.empty() && iv_refusals.empty()) {
      iv_fQuiescent = true;
      break;
    }
    rounds.push_back(orders);
    std::vector<Step> refusals;
    refusals.swap(iv_refusals);
    for (const Step &refusal : refusals) refusal();
    for (auto &[resource, steps] : iv_pending) {
      // The step leaves the queue before it runs. Steps touch iv_states, iv_answers and the replay
      // but not iv_pending, which this loop over the map relies on.
      const Step step = std::move(steps.front());
      steps.pop_front();
      step();
    }
  }
  return rounds;
}

}  // namespace bridge_replay
