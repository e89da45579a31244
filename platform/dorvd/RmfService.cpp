/*
 * Routes resource-manager requests to the program that serves the wanted class on the wanted node,
 * and carries the answers back. Programs announce their classes, which fills served_ and
 * managers_; a request becomes an entry in pending_, under an id the manager repeats in its
 * answers. A request that comes before the node's programs have announced waits in that entry,
 * with a time limit. A manager may redirect a request to the same program on another node. An
 * entry ends by completion, failure or cancelling, or when the requester's connection closes.
 */
#include "platform/dorvd/internal/RmfService.h"

#include <sys/socket.h>

#include <algorithm>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubconfig/ClusterConfig.h"

namespace dorv_hub {

namespace {
constexpr size_t ID_SIZE = 4;
// Stands for "no error" in the code that unreachable() returns, so it must differ from the codes
// reported as failures.
constexpr ErrorCode REACHABLE = static_cast<ErrorCode>(0);

RmfReply failure(ErrorCode code, std::string message) {
  RmfReply r;
  r.kind = RmfReply::FAILED;
  r.code = code;
  r.message = std::move(message);
  return r;
}

uint32_t requestId(const Frame &frame) {
  if (frame.body.size() < ID_SIZE) throw HubError("resource-manager message without a request id");
  return WireReader(std::string_view(frame.body).substr(0, ID_SIZE)).u32();
}
}  // namespace

// A non-zero tag marks a request whose sender expects a reply; tag 0 marks a one-way message from
// a manager, and one of an unknown type is dropped silently.
void RmfService::onFrame(Connection &c, const Frame &frame) {
  if (frame.tag != 0) {
    if (frame.type == RMF_ANNOUNCE) return announce(c, frame);
    if (frame.type == RMF_REQUEST) return request(c, frame);
    c.error(frame.tag, ERROR_UNSUPPORTED, "unknown resource-manager request");
    return;
  }
  if (frame.type == RMF_ANSWER || frame.type == RMF_COMPLETE) return answer(c, frame);
  if (frame.type == RMF_FORWARD) return forward(c, frame);
}

// A new announcement replaces the earlier one of the same connection. An empty list is valid and
// still counts as having announced, which is what announcing() looks for.
void RmfService::announce(Connection &c, const Frame &frame) {
  if (c.role() != ROLE_PROGRAM) {
    c.error(frame.tag, ERROR_REFUSED, "only a program dorvd started serves classes");
    return;
  }
  WireReader r(frame.body);
  uint32_t count = r.u32();
  if (count > MAX_CLASSES) throw HubError("too many classes announced");
  std::set<std::string> classes, wholeCluster;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = r.str();
    const uint8_t scope = r.u8();
    if (!isSafeName(name) || scope > 1) throw HubError("bad class name");
    if (scope == 1) wholeCluster.insert(name);
    classes.insert(std::move(name));
  }
  r.expectEnd();
  // All names are checked before any state changes, so a refused announcement leaves the earlier
  // classes in force. A class the connection already serves itself is no conflict.
  for (const std::string &name : classes) {
    uint64_t other = managerOf(c.node(), name);
    if (other != 0 && other != c.id()) {
      c.error(frame.tag, ERROR_BAD_STATE, "class " + name + " is served by " + managers_[other].program + " on " + c.node());
      return;
    }
  }
  Manager &m = managers_[c.id()];
  // Classes served before but missing from the new list must leave served_, or requests for them
  // would still be routed here.
  for (const std::string &name : m.classes) served_.erase({c.node(), name});
  m.node = c.node();
  m.program = c.program();
  m.classes = std::move(classes);
  std::string names;
  for (const std::string &name : m.classes) {
    served_[{m.node, name}] = c.id();
    names += " " + name;
  }
  wholeCluster_.insert(wholeCluster.begin(), wholeCluster.end());
  log_.write("resource manager " + m.node + "/" + m.program + " serves" + (names.empty() ? " no class" : names));
  if (announced_) announced_(m.classes);
  c.reply(frame.tag);
  // Runs after served_ is filled, so that requests held back for this node can now find their
  // manager.
  serveWaiting(m.node);
}

void RmfService::request(Connection &c, const Frame &frame) {
  WireReader r(frame.body);
  RmfCall call;
  call.origin = c.node();
  call.node = r.str();
  call.className = r.str();
  call.request = r.str();
  r.expectEnd();
  unsigned &waiting = outstanding_[c.id()];
  if (waiting >= MAX_OUTSTANDING) {
    c.error(frame.tag, ERROR_BUSY, "too many resource-manager requests of this connection are waiting");
    return;
  }
  // User and group come from the kernel's record of the socket peer, not from the frame, so a
  // requester cannot state them itself.
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(c.fd(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    c.error(frame.tag, ERROR_REFUSED, "credentials of the connection unavailable");
    return;
  }
  call.uid = cred.uid;
  call.gid = cred.gid;
  if (c.role() == ROLE_PROGRAM) call.program = c.program();
  uint64_t requester = c.id();
  uint32_t tag = frame.tag;
  // Counted before submit, because submit may call the handler at once on a failure, and the
  // handler takes the count back.
  ++waiting;
  uint32_t id = submit(std::move(call), [this, requester, tag](const RmfReply &reply) {
    // The connection is looked up again by id at each reply, as it may have closed since; a
    // captured pointer could dangle.
    Connection *to = server_.find(requester);
    // An ANSWER is one piece of several and leaves the request open. Only COMPLETE or a failure
    // ends it and frees its place in the count.
    if (reply.kind != RmfReply::ANSWER) {
      auto it = outstanding_.find(requester);
      if (it != outstanding_.end() && it->second > 0) --it->second;
    }
    if (!to) return;
    if (reply.kind == RmfReply::ANSWER) {
      to->piece(tag, reply.answer);
    } else if (reply.kind == RmfReply::COMPLETE) {
      to->reply(tag);
    } else {
      to->error(tag, reply.code, reply.message);
    }
  });
  // Id 0 means submit has already failed the request through the handler; indexing pending_ with
  // it would create a stray entry.
  if (id != 0) pending_[id].requester = requester;
}

// Returns the id of the pending request, or 0 if it failed at once, in which case the handler has
// already run before the return.
uint32_t RmfService::submit(RmfCall call, RmfReplyHandler handler) {
  NodeState *target = cluster_.cluster().find(call.node);
  auto [code, why] = unreachable(call.origin, target);
  if (code == REACHABLE) {
    uint64_t manager = managerOf(call.node, call.className);
    if (manager == 0 || !server_.find(manager)) {
      if (announcing(call)) return wait(std::move(call), std::move(handler));
      code = ERROR_UNKNOWN_DAEMON;
      why = notServed(call);
    } else {
      const uint32_t id = track(call, std::move(handler));
      deliver(id, pending_.at(id), manager, call.request);
      return id;
    }
  }
  handler(failure(code, why));
  return 0;
}

// Drops the request without calling its handler. The manager is not told; its later answers find
// no entry and are ignored.
void RmfService::cancel(uint32_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  timers_.cancel(it->second.waitTimer);
  pending_.erase(it);
}

// Tells whether waiting can still help: true while some running daemon of the node has no entry in
// managers_. If daemons a and b run and only a has announced, the result is true until b announces
// or stops running.
bool RmfService::announcing(const RmfCall &call) {
  for (const auto &d : cluster_.controller().instances()) {
    if (d->node != call.node || d->run != DaemonRun::RUNNING) continue;
    // A program's peers announce once they are in step with it: it never waits for them.
    if (!call.program.empty() && call.program == d->config.name) continue;
    const bool announced = std::any_of(managers_.begin(), managers_.end(), [&](const auto &entry) {
      return entry.second.node == call.node && entry.second.program == d->config.name;
    });
    if (!announced) return true;
  }
  return false;
}

// Keeps from the call only what deliver() sends with each delivery. An unknown or empty origin is
// recorded as node id 0.
uint32_t RmfService::track(const RmfCall &call, RmfReplyHandler handler) {
  const uint32_t id = newId();
  Pending &p = pending_[id];
  p.uid = call.uid;
  p.gid = call.gid;
  const NodeState *origin = call.origin.empty() ? nullptr : cluster_.cluster().find(call.origin);
  p.originNode = origin ? origin->config.id : 0;
  p.program = call.program;
  p.handler = std::move(handler);
  return id;
}

// Parks the whole call in the entry. Its manager stays 0, and that is how the other methods
// recognise a waiting request.
uint32_t RmfService::wait(RmfCall call, RmfReplyHandler handler) {
  const uint32_t id = track(call, std::move(handler));
  Pending &p = pending_.at(id);
  log_.write("rmf: a request for " + call.className + " waits for the programs of " + call.node + " to announce");
  p.waiting = std::move(call);
  p.waitTimer = timers_.after(STARTING_WAIT, [this, id] {
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.manager != 0) return;
    // This timer has fired, so its id is cleared before settleWaiting can try to cancel it.
    it->second.waitTimer = 0;
    settleWaiting(id, true);
  });
  return id;
}

void RmfService::serveWaiting(const std::string &node) {
  // The ids are gathered first because settling a request can erase entries and run handlers that
  // change pending_.
  std::vector<uint32_t> ids;
  for (const auto &[id, p] : pending_)
    if (p.manager == 0 && p.waiting.node == node) ids.push_back(id);
  for (uint32_t id : ids) settleWaiting(id, false);
}

// Delivers a waiting request, fails it, or leaves it waiting. It stays only if the node is
// reachable, time is not up and some daemon has yet to announce; an unreachable node fails it at
// once.
void RmfService::settleWaiting(uint32_t id, bool expired) {
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second.manager != 0) return;  // a handler cancelled it meanwhile
  Pending &p = it->second;
  auto [code, why] = unreachable(p.waiting.origin, cluster_.cluster().find(p.waiting.node));
  const uint64_t manager = code == REACHABLE ? managerOf(p.waiting.node, p.waiting.className) : 0;
  if (manager == 0 || !server_.find(manager)) {
    if (code == REACHABLE && !expired && announcing(p.waiting)) return;
    timers_.cancel(p.waitTimer);
    if (code == REACHABLE) {
      code = ERROR_UNKNOWN_DAEMON;
      why = notServed(p.waiting);
    }
    return finish(id, failure(code, why));
  }
  timers_.cancel(p.waitTimer);
  p.waitTimer = 0;
  // The request text is moved out before the parked call is cleared, since deliver still needs it.
  const std::string request = std::move(p.waiting.request);
  p.waiting = RmfCall();
  deliver(id, p, manager, request);
}

std::string RmfService::notServed(const RmfCall &call) {
  return "class " + call.className + " is not served on node " + call.node;
}

uint64_t RmfService::managerOf(const std::string &node, const std::string &className) const {
  auto it = served_.find({node, className});
  return it == served_.end() ? 0 : it->second;
}

// The partition matters only between two different nodes that are both in the domain. An empty or
// unknown origin is not held back by it.
std::pair<ErrorCode, std::string> RmfService::unreachable(const std::string &origin, const NodeState *target) const {
  if (!target) return {ERROR_UNKNOWN_NODE, "no node of that name in the cluster"};
  if (!target->up()) return {ERROR_BAD_STATE, "node " + target->config.name + " is down"};
  if (!origin.empty() && origin != target->config.name) {
    Cluster &cluster = cluster_.cluster();
    const NodeState *from = cluster.find(origin);
    if (from && cluster.partitioned() && from->config.inDomain && target->config.inDomain &&
        !cluster.connected(*from, *target))
      return {ERROR_BAD_STATE, "node " + target->config.name + " is on another side of the partition"};
  }
  return {REACHABLE, ""};
}

// Hands the request to a manager and records it as the holder. The caller must have checked that
// the connection exists, as it is used here without a test.
void RmfService::deliver(uint32_t id, Pending &p, uint64_t manager, const std::string &request) {
  p.manager = manager;
  Connection *to = server_.find(manager);
  WireWriter w;
  w.u32(id).u32(p.uid).u32(p.gid).u64(p.originNode).str(p.program);
  to->notify(CHANNEL_RMF, RMF_REQUEST, w.take() + request);
}

// Only the current holder gets the entry, so a manager that redirected a request can no longer
// answer it.
RmfService::Pending *RmfService::heldBy(const Connection &c, uint32_t id) {
  auto it = pending_.find(id);
  return it == pending_.end() || it->second.manager != c.id() ? nullptr : &it->second;
}

void RmfService::answer(Connection &c, const Frame &frame) {
  uint32_t id = requestId(frame);
  Pending *p = heldBy(c, id);
  if (!p) return;  // cancelled, or failed when the requester or a redirection went away
  if (frame.type == RMF_COMPLETE) {
    RmfReply done;
    done.kind = RmfReply::COMPLETE;
    finish(id, std::move(done));
    return;
  }
  RmfReply reply;
  reply.answer = frame.body.substr(ID_SIZE);
  RmfReplyHandler handler = p->handler;  // the handler may cancel the request
  handler(reply);
}

// The body is the request id, the 8-byte id of the target node and then the request text to pass
// on. The target is the same program on that node, whichever classes it serves.
void RmfService::forward(Connection &c, const Frame &frame) {
  uint32_t id = requestId(frame);
  if (frame.body.size() < ID_SIZE + 8) throw HubError("redirection without a node");
  uint64_t nodeId = WireReader(std::string_view(frame.body).substr(ID_SIZE, 8)).u64();
  Pending *p = heldBy(c, id);
  if (!p) return;
  const Manager &from = managers_.at(c.id());
  // The count belongs to the request, so managers that send it round in a circle are stopped:
  // MAX_FORWARDS redirections pass and the next one fails.
  if (++p->forwards > MAX_FORWARDS) return finish(id, failure(ERROR_DAEMON_ENDED, "request redirected too often"));
  NodeState *target = nullptr;
  for (NodeState &n : cluster_.cluster().nodes())
    if (n.config.id == nodeId) target = &n;
  auto [code, why] = unreachable(from.node, target);
  if (code != REACHABLE) return finish(id, failure(code, why));
  uint64_t manager = 0;
  for (const auto &[connection, m] : managers_)
    if (m.node == target->config.name && m.program == from.program && server_.find(connection)) manager = connection;
  if (manager == 0) {
    DaemonInstance *d = cluster_.controller().find(target->config.name, from.program);
    bool starting = d && d->run == DaemonRun::RUNNING;
    return finish(id, failure(starting ? ERROR_NOT_READY : ERROR_UNKNOWN_DAEMON,
                              from.program + (starting ? " serves no class yet on node " : " does not run on node ") +
                                  target->config.name));
  }
  // The id stays the same, so the requester's handler goes on working and only the holder changes.
  deliver(id, *p, manager, frame.body.substr(ID_SIZE + 8));
}

void RmfService::finish(uint32_t id, RmfReply reply) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // The handler is moved out and the entry erased before the call, so the handler may submit or
  // cancel requests without touching a dead entry.
  RmfReplyHandler handler = std::move(it->second.handler);
  pending_.erase(it);
  handler(reply);
}

void RmfService::onClose(Connection &c) {
  outstanding_.erase(c.id());
  // Requests made by this connection are dropped without calling their handlers, as nobody is left
  // to receive the reply.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.requester != c.id()) {
      ++it;
      continue;
    }
    timers_.cancel(it->second.waitTimer);
    it = pending_.erase(it);
  }
  // A program of the node that ends leaves one fewer to announce.
  if (c.role() == ROLE_PROGRAM) serveWaiting(c.node());
  auto m = managers_.find(c.id());
  if (m == managers_.end()) return;
  NodeState *node = cluster_.cluster().find(m->second.node);
  bool nodeUp = node && node->up();
  // finish() erases from pending_ and runs handlers, so the ids are collected before any request
  // is failed.
  std::vector<uint32_t> held;
  for (const auto &[id, p] : pending_)
    if (p.manager == c.id()) held.push_back(id);
  for (uint32_t id : held) {
    finish(id, nodeUp ? failure(ERROR_DAEMON_ENDED, m->second.program + " ended before it answered")
                      : failure(ERROR_BAD_STATE, "node " + m->second.node + " went down"));
  }
  for (const std::string &name : m->second.classes) served_.erase({m->second.node, name});
  log_.write("resource manager " + m->second.node + "/" + m->second.program + " gone" +
             (held.empty() ? "" : ", " + std::to_string(held.size()) + " requests failed"));
  managers_.erase(m);
}

// Skips 0, which submit returns for "nothing pending", and ids still in use once the counter has
// wrapped round.
uint32_t RmfService::newId() {
  while (nextId_ == 0 || pending_.count(nextId_)) ++nextId_;
  return nextId_++;
}

}  // namespace dorv_hub
