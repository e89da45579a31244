/*
 * Connects group services clients on the hub to one group services state machine. Requests, closed
 * connections, node changes, partitions and heals each first advance the machine's clock and then
 * report the event to it. flush then collects what the machine produced, sends notifications, runs
 * deactivations and sets the timer for the next deadline. Notifications for a node with a traffic
 * delay wait in a queue per client, which releaseHeld empties in order.
 */
#include "platform/dorvd/internal/GsService.h"

#include <cstdio>

#include "platform/gs/GsCodec.h"
#include "platform/hubclient/HubError.h"

namespace dorv_hub {

namespace {
// Packs a dotted version into one word, one byte per part and the first part highest: "3.1.5"
// gives 0x03010500, since parts that are not read stay 0. Each part must be below 256 to keep to
// its own byte.
uint32_t versionWord(const std::string &text) {
  unsigned v[4] = {0, 0, 0, 0};
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
  return (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
}

std::string bytes(const std::vector<uint8_t> &v) { return std::string(reinterpret_cast<const char *>(v.data()), v.size()); }
}  // namespace

GsService::GsService(SimulatedCluster &cluster, HubServer &server, TimerQueue &timers, EventLog &log)
    : cluster_(cluster),
      server_(server),
      timers_(timers),
      log_(log),
      machine_(versionWord(cluster.cluster().config().platformVersion)),
      start_(TimerQueue::now()) {}

GsService::~GsService() {
  // The timer callbacks capture this, so none may outlive the object.
  timers_.cancel(deadlineTimer_);
  for (const auto &[client, timer] : heldTimers_) timers_.cancel(timer);
}

dorv_gs::Millis GsService::elapsed() const {
  return std::chrono::duration_cast<dorv_gs::Millis>(TimerQueue::now() - start_);
}

void GsService::onFrame(Connection &c, const Frame &frame) {
  if (frame.type != GS_REQUEST || frame.tag == 0) {
    if (frame.tag) c.error(frame.tag, ERROR_UNSUPPORTED, "unknown group services request");
    return;
  }
  dorv_gs::Request request;
  const auto *data = reinterpret_cast<const uint8_t *>(frame.body.data());
  if (!dorv_gs::decode(std::span<const uint8_t>(data, frame.body.size()), request))
    throw HubError("malformed group services request");
  NodeState *node = cluster_.cluster().find(c.node());
  dorv_gs::Reply reply;
  // This answer stands when the node is unknown or outside the domain, or when the machine does
  // not accept the client.
  reply.rc = dorv_gscl_V1::HA_GS_NOT_OK;
  if (node && node->config.inDomain) {
    // A client is connected to the machine by its first request; later ones find it in clients_
    // and skip the connect.
    if (!clients_.count(c.id()) && machine_.connect(c.id(), node->config.number)) clients_.insert(c.id());
    if (clients_.count(c.id())) {
      machine_.advanceTime(elapsed());
      reply = machine_.request(c.id(), request);
    }
  }
  // The reply is queued ahead of flush, so the requester sees it before the notifications its
  // request caused.
  c.reply(frame.tag, bytes(dorv_gs::encode(reply)));
  flush();
}

void GsService::onClose(Connection &c) {
  // Held notifications and their timer go first, because they must be dropped even if the client
  // has already left clients_.
  held_.erase(c.id());
  if (auto t = heldTimers_.find(c.id()); t != heldTimers_.end()) {
    timers_.cancel(t->second);
    heldTimers_.erase(t);
  }
  // nodeDown may have removed the client already, in which case the machine is not told of a
  // disconnect.
  if (!clients_.erase(c.id())) return;
  machine_.advanceTime(elapsed());
  machine_.disconnect(c.id());
  flush();
}

void GsService::nodeUp(const NodeState &node) {
  if (!node.config.inDomain) return;
  machine_.advanceTime(elapsed());
  machine_.nodeUp(node.config.number);
  flush();
}

void GsService::nodeDown(const NodeState &node, bool) {
  if (!node.config.inDomain) return;
  machine_.advanceTime(elapsed());
  machine_.nodeDown(node.config.number);
  // The node's client processes died with it: group services forgot them, and their
  // connections end.
  for (auto it = clients_.begin(); it != clients_.end();) {
    Connection *c = server_.find(*it);
    if (c && c->node() == node.config.name) {
      c->closeLater("node down");
      // Leaving clients_ here keeps the later onClose from disconnecting a client that went down
      // with its node.
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  flush();
}

// The machine's sides are the cluster's, in the same order, so that the cluster's heal
// decision names the machine's winning side.
void GsService::partitioned() {
  machine_.advanceTime(elapsed());
  if (!machine_.partition(cluster_.cluster().sides())) log_.write("group services: the partition was refused");
  flush();
}

void GsService::healed(const HealOutcome &outcome) {
  machine_.advanceTime(elapsed());
  machine_.heal(outcome.winner);
  flush();
}

void GsService::flush() {
  // Takes the outputs away from the machine, so each is handled once.
  dorv_gs::Outputs out = machine_.takeOutputs();
  for (dorv_gs::Delivery &d : out.deliveries) send(d.client, bytes(dorv_gs::encode(d.notification)));
  for (const dorv_gs::Deactivation &d : out.deactivations) {
    NodeState *node = cluster_.cluster().findByNumber(static_cast<uint16_t>(d.node));
    Connection *c = server_.find(d.client);
    if (!node || !node->up()) continue;
    cluster_.controller().runDeactivate(*node, d.program, d.flag, c ? c->program() : "");
  }
  // The next deadline may have moved with any event, so the timer is set anew each time.
  timers_.cancel(deadlineTimer_);
  deadlineTimer_ = 0;
  if (auto next = machine_.nextDeadline()) {
    // A deadline already passed gives no negative wait: at 700 ms elapsed, a deadline of 500 ms
    // waits 0.
    auto wait = std::max(dorv_gs::Millis(0), *next - elapsed());
    deadlineTimer_ = timers_.after(wait, [this] {
      deadlineTimer_ = 0;
      machine_.advanceTime(elapsed());
      flush();
    });
  }
}

void GsService::send(uint64_t client, std::string body) {
  Connection *c = server_.find(client);
  if (!c) return;
  NodeState *node = cluster_.cluster().find(c->node());
  if (node && node->drop) return;
  uint32_t delay = node ? node->delayMs : 0;
  auto &queue = held_[client];
  // The direct path needs an empty queue as well as no delay; otherwise a new notification would
  // overtake held ones.
  if (delay == 0 && queue.empty()) {
    held_.erase(client);
    c->notify(CHANNEL_GROUP_SERVICES, GS_NOTIFICATION, std::move(body));
    return;
  }
  auto due = TimerQueue::now() + std::chrono::milliseconds(delay);
  // Matters when the delay is lowered. One sent at 0 ms with a delay of 500 is due at 500; one
  // sent at 50 ms with a delay of 100 would be due at 150 and is moved to 500.
  if (!queue.empty() && queue.back().due > due) due = queue.back().due;  // never overtake
  queue.push_back(Held{due, std::move(body)});
  // One timer per client is enough, set for the front of the queue; releaseHeld sets the next.
  if (!heldTimers_.count(client)) {
    // Rounded up so that the timer does not fire before the entry is due: 1.2 ms becomes 2 ms.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - TimerQueue::now());
    heldTimers_[client] = timers_.after(std::max(wait, std::chrono::milliseconds(0)), [this, client] { releaseHeld(client); });
  }
}

void GsService::releaseHeld(uint64_t client) {
  // This timer has fired, so its entry must go before a new one is stored or send looks for one.
  heldTimers_.erase(client);
  auto it = held_.find(client);
  if (it == held_.end()) return;
  Connection *c = server_.find(client);
  auto now = TimerQueue::now();
  while (!it->second.empty() && it->second.front().due <= now) {
    if (c) c->notify(CHANNEL_GROUP_SERVICES, GS_NOTIFICATION, std::move(it->second.front().body));
    it->second.pop_front();
  }
  if (it->second.empty()) {
    held_.erase(it);
    return;
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(it->second.front().due - now);
  heldTimers_[client] = timers_.after(wait, [this, client] { releaseHeld(client); });
}

}  // namespace dorv_hub
