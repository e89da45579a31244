#pragma once
// A request on a resource group or managed resource: who asked (the normalised source),
// what (start, stop, move, lock, unlock or cancel) with which priority, the nodes of a
// move, the token that identifies it, and the user and comment given with it. The objects
// keep their requests in effect per source; the engine's copies carry change bits in
// `flag`.
//
// Ownership: every text, the node-id array and the token belong to the record; the node
// list holds one reference on each node, given back with the record, so that a node
// deleted meanwhile never leaves a dangling entry.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Values.h"

class Node;

// The identity of a request (and of the move it caused): the 64-bit node id of the master
// that accepted it and the time of acceptance.
struct token_t {
  uint64_t nodeId;
  uint32_t seconds;
  uint32_t microseconds;
};
static_assert(sizeof(token_t) == 16, "a token is 16 bytes");

// The action of a request.
enum Req_t : uint32_t {
  REQUEST_START = 0,
  REQUEST_STOP = 1,
  REQUEST_MOVE = 2,
  REQUEST_CANCEL = 3,
  REQUEST_LOCK = 4,
  REQUEST_UNLOCK = 5,
};
// In a message: remove the move request of this source (never stored).
inline constexpr uint32_t REQUEST_REMOVE_MOVE = 0xffffffffu;
// In a message's action: the request was scheduled by the master.
inline constexpr uint32_t REQUEST_SCHEDULED = 0x80000000u;
// The highest priority a message may carry (submissions stop at 2; the engine reports 3).
inline constexpr uint32_t REQUEST_MAX_PRIORITY = 3;

// Change bits of `flag` on the engine's work copies: new; replaced or withdrawn; withdrawn
// by an explicit cancel or unlock.
inline constexpr uint32_t REQUEST_FLAG_NEW = 0x80000000u;
inline constexpr uint32_t REQUEST_FLAG_REPLACED = 0x40000000u;
inline constexpr uint32_t REQUEST_FLAG_CANCELLED = 0x20000000u;

class request {
 public:
  // Priority 0, the action, every other field empty.
  explicit request(uint32_t _action);
  // With a copy of the source; `_complete` also gives a zero token, empty user id and
  // comments and an empty node-id array.
  request(uint32_t _action, const char *_source, bool _complete);
  request(const request &other);
  request &operator=(const request &other);
  ~request();

  // Makes this record a copy of `other` (see the copy constructor).
  void clone(const request &other);
  // Equal actions and equal sources, or equal actions when neither has a source.
  bool operator==(const request &other) const;

  // Adds a node to the node list, holding a reference on it.
  void addNode(Node *node);
  // The node ids of the node-id array, in order.
  std::vector<uint64_t> nodeIdList() const;
  // Replaces the node-id array with a copy of `ids`.
  void setNodeIds(const std::vector<uint64_t> &ids);

  uint32_t priority = 0;
  uint32_t action = 0;
  char *source = nullptr;
  std::vector<Node *> nodes;
  zv_array_t *nodeIDs = nullptr;
  char *Nodes = nullptr;
  uint32_t flag = 0;
  token_t *token = nullptr;
  char *userID = nullptr;
  char *comments = nullptr;

 private:
  void release();
};

// A list of request records, owned by the list.
using RequestList = std::vector<std::unique_ptr<request>>;
