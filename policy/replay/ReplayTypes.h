#pragma once
// Values that pass between a policy test and the bridge replay: the bridge's result codes,
// the daemon's action outcomes, node states, requests, the record of one facade call and
// one harvested order.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "daemon/model/KarvCalls.h"
#include "platform/base/States.h"

namespace bridge_replay {

// The bridge's result of a command (a higher value is worse) and what the daemon tells the
// engine of an action it sent or refused: the daemon's own codes.
using KarvRc = KARV_RC;
using ActionRc = Action_RC;
// The kind of action an order became.
enum ActType : int { ACT_NONE = 0, ACT_SEND_ONLINE = 1, ACT_SEND_OFFLINE = 2, ACT_SEND_RESET = 4 };

enum RBOQStatus : int { RBOQ_UNKNOWN, RBOQ_NOT_SUPPORTED, NO_RBOQ_QUORUM, PENDING_RBOQ_QUORUM, HAS_RBOQ_QUORUM };

enum NodeState : int { NODE_UNKNOWN = 0, NODE_DOWN = 1, NODE_UP = 2, NODE_GONE = 3 };

// Operator and automation requests as the daemon's model hands them to the bridge.
enum RequestAction : int { REQUEST_START = 0, REQUEST_STOP = 1, REQUEST_MOVE = 2, REQUEST_LOCK = 4 };

struct Request {
  RequestAction action = REQUEST_START;
  std::uint32_t priority = 0;          // 0, 1 or 2 from the operator interface
  std::string source = "Operator";     // "ExtSched", "Automation", "Operator" or anything else
  std::vector<std::string> nodes;      // daemon names of nodes
  bool withdraw = false;               // a copy that withdraws an earlier request
  std::string userId;
  std::string comment;
  bool hasToken = false;
  std::uint32_t token[4] = {};         // node id low, node id high, seconds, microseconds
};

// An event subscription of a daemon object: the daemon's agent relates to the object as
// "SubscribeEvent/<consumer>/<family>"; filter bit 0 asks for an initial event.
struct Subscription {
  std::string consumer;
  std::uint32_t family = 0;
  std::uint64_t filter = 0;
};

// One facade call the replay made and what it returned.
struct FacadeCall {
  std::string call;      // the facade's name, "Zel_Ins_Evaluate"
  std::string argument;  // its first name argument, when it has one
  std::string command;   // the bridge command that made it ("excludeIfEmpty")
  int result = 0;
  std::size_t sequence = 0;  // the engine sequence it ran in (0: before the first)
};

struct OrderParameter {
  std::uint32_t number = 0;
  std::string text;
};

// An order drained from the facade's agent queue.
struct HarvestedOrder {
  std::string role;
  std::uint32_t orderId = 0;
  std::string resource;  // engine name
  std::vector<std::pair<std::string, OrderParameter>> parameters;  // by variable name, slot order

  const OrderParameter *find(const std::string &variable) const;
  bool has(const std::string &variable) const { return find(variable) != nullptr; }
  std::uint32_t number(const std::string &variable) const;
  std::string text(const std::string &variable) const;
  // "ClusterManager:1@app/Fixed/VEK.Test/n1".
  std::string describe() const;
};

// Each order as describe() gives it, in the given order.
std::vector<std::string> described(const std::vector<HarvestedOrder> &orders);

// What one engine sequence ended with.
struct SequenceRecord {
  std::size_t number = 0;
  int endWorkitemResult = 0;
  std::uint64_t evaluationPasses = 0;  // evaluation loop passes from begin to end
  std::vector<HarvestedOrder> orders;  // in pop order
};

}  // namespace bridge_replay
