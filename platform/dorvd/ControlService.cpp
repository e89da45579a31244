/*
 * Serves the control channel, through which programs inspect and steer the simulated cluster.
 * onFrame splits tagless notes from tagged requests, and handle decodes each request, calls the
 * cluster, its controller or the node networks, and writes the answer. Some answers are sent at
 * once; others wait for a callback that finds the requester again by connection id. A
 * RequestRefused becomes an error reply and leaves the connection open, while a HubError passes on
 * to the caller.
 */
#include "platform/dorvd/internal/ControlService.h"

#include <unistd.h>

#include "platform/dorvd/internal/RequestRefused.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

namespace {
// Most names one partition request may carry.
constexpr uint32_t MAX_PARTITION_NAMES = 65536;
}

ControlService::ControlService(std::string home, SimulatedCluster &cluster, HubServer &server,
                               EventLog &log)
    : home_(std::move(home)), cluster_(cluster), server_(server), log_(log) {
  // Watchers are held by id and looked up for each line, so one whose connection has ended is
  // passed over.
  log_.setListener([this](const std::string &line) {
    for (uint64_t id : watchers_)
      if (Connection *c = server_.find(id)) c->notify(CHANNEL_CONTROL, CONTROL_LOG_LINE, WireWriter().str(line).take());
  });
}

std::function<void()> ControlService::replyLater(Connection &c, uint32_t tag, std::string body) {
  // The callback may run long after this frame, when c no longer exists. It therefore keeps the id
  // instead of the reference, and the reply is dropped if the requester has gone.
  return [this, id = c.id(), tag, body = std::move(body)] {
    if (Connection *requester = server_.find(id)) requester->reply(tag, body);
  };
}

void ControlService::onFrame(Connection &c, const Frame &frame) {
  // Tag 0 means that the sender expects no answer, so nothing on this path replies.
  if (frame.tag == 0) {
    // The one notification of the channel: a program's note for the event log.
    if (frame.type != CONTROL_NOTE) return;
    WireReader r(frame.body);
    std::string text = r.str();
    r.expectEnd();
    if (text.size() > MAX_NOTE) throw HubError("note longer than 4096 bytes");
    log_.write(c.node() + "/" + c.program() + ": " + text);
    return;
  }
  try {
    handle(c, frame);
  } catch (const RequestRefused &e) {
    c.error(frame.tag, e.code(), e.what());
  }
}

void ControlService::handle(Connection &c, const Frame &frame) {
  WireReader r(frame.body);
  Cluster &cl = cluster_.cluster();
  switch (frame.type) {
    case CONTROL_LIST_NODES: {
      r.expectEnd();
      WireWriter w;
      // The count goes first, so that a reader knows how many node entries follow.
      w.u32(static_cast<uint32_t>(cl.nodes().size()));
      for (const NodeState &n : cl.nodes()) {
        w.str(n.config.name).u16(n.config.number).u64(n.config.id);
        w.u8(n.up() ? 1 : 0).u8(n.config.inDomain ? 1 : 0).u16(n.side).u8(cl.quorum(n));
        w.u32(n.delayMs).u8(n.drop ? 1 : 0);
      }
      c.reply(frame.tag, w.take());
      return;
    }
    case CONTROL_LIST_DAEMONS: {
      r.expectEnd();
      const auto &all = cluster_.controller().instances();
      WireWriter w;
      w.u32(static_cast<uint32_t>(all.size()));
      for (const auto &d : all) {
        w.str(d->node).str(d->config.name).i32(d->pid).str(daemonRunName(d->run));
        w.u32(d->restarts).str(d->lastExit).str(d->reason);
      }
      c.reply(frame.tag, w.take());
      return;
    }
    case CONTROL_NODE_STOP: {
      std::string node = r.str();
      r.expectEnd();
      // The body has been read to its end by now, so a malformed request changes nothing. The
      // reply goes out when the cluster calls back.
      cluster_.stopNode(node, replyLater(c, frame.tag));
      return;
    }
    case CONTROL_NODE_KILL: {
      std::string node = r.str();
      r.expectEnd();
      cluster_.killNode(node, replyLater(c, frame.tag));
      return;
    }
    case CONTROL_NODE_START: {
      std::string node = r.str();
      r.expectEnd();
      cluster_.startNode(node);
      c.reply(frame.tag);
      return;
    }
    case CONTROL_PARTITION: {
      uint32_t sideCount = r.u32();
      std::vector<std::vector<std::string>> sides;
      uint32_t names = 0;
      for (uint32_t i = 0; i < sideCount; ++i) {
        uint32_t n = r.u32();
        names += n;
        // Both tests are needed because the sum is 32 bits wide. With 10 names so far and n =
        // 4294967295, names wraps round to 9 and would pass the second test alone. Checking before
        // the inner loop also keeps an oversized side from being read.
        if (n > MAX_PARTITION_NAMES || names > MAX_PARTITION_NAMES) throw HubError("partition too large");
        std::vector<std::string> side;
        for (uint32_t j = 0; j < n; ++j) side.push_back(r.str());
        sides.push_back(std::move(side));
      }
      r.expectEnd();
      cluster_.partition(sides);
      c.reply(frame.tag);
      return;
    }
    case CONTROL_HEAL: {
      r.expectEnd();
      // The losers of the heal are returned by name, after their count.
      std::vector<std::string> dissolved = cluster_.heal().losers;
      WireWriter w;
      w.u32(static_cast<uint32_t>(dissolved.size()));
      for (const std::string &n : dissolved) w.str(n);
      c.reply(frame.tag, w.take());
      return;
    }
    case CONTROL_DAEMON_REQUEST:
      daemonRequest(c, frame.tag, r);
      return;
    case CONTROL_TRAFFIC: {
      std::string node = r.str();
      uint32_t delay = r.u32();
      bool drop = r.u8() != 0;
      r.expectEnd();
      // Exactly 600000 ms, ten minutes, is still accepted.
      if (delay > 600000) throw RequestRefused(ERROR_BAD_REQUEST, "delay above 600000 ms");
      cluster_.setTraffic(node, delay, drop);
      c.reply(frame.tag);
      return;
    }
    case CONTROL_WATCH_LOG:
      r.expectEnd();
      watchers_.insert(c.id());
      c.reply(frame.tag);
      return;
    case CONTROL_ABORT_DAEMON: {
      std::string node = r.str();
      std::string daemon = r.str();
      r.expectEnd();
      // The node compared is the one recorded for the caller's connection, so a program can end
      // daemons of its own node only.
      if (c.node() != node)
        throw RequestRefused(ERROR_REFUSED, "only a program of node '" + node + "' may end its daemons");
      DaemonInstance *d = cluster_.controller().find(node, daemon);
      if (!d) throw RequestRefused(ERROR_UNKNOWN_DAEMON, "no daemon '" + daemon + "' on " + node);
      cluster_.controller().abortDaemon(*d, "deactivated by " + c.program());
      c.reply(frame.tag);
      return;
    }
    case CONTROL_CLUSTER_INFO: {
      r.expectEnd();
      WireWriter w;
      w.str(cl.config().clusterName).str(cl.config().platformVersion).str(home_).i32(::getpid());
      c.reply(frame.tag, w.take());
      return;
    }
    case CONTROL_NETWORKS: {
      r.expectEnd();
      WireWriter w;
      networks().describe(cl, w);
      c.reply(frame.tag, w.take());
      return;
    }
    case CONTROL_LINK: {
      std::string node = r.str();
      std::string interface = r.str();
      uint8_t fault = r.u8();
      r.expectEnd();
      // The range is checked on the raw byte before the cast, so that fault receives values from
      // LINK_UP to LINK_RESTORE only.
      if (fault < LINK_UP || fault > LINK_RESTORE) throw RequestRefused(ERROR_BAD_REQUEST, "unknown link fault");
      NodeState &n = cluster_.node(node);
      networks().fault(n, interface, static_cast<LinkFault>(fault));
      c.reply(frame.tag);
      return;
    }
    case CONTROL_SHUTDOWN:
      r.expectEnd();
      if (shuttingDown_) throw RequestRefused(ERROR_BAD_STATE, "the cluster is already stopping");
      // Set before the shutdown begins and not cleared here, so a second request is refused while
      // the first is still waiting for its callback.
      shuttingDown_ = true;
      log_.write("cluster stopping");
      cluster_.shutdown([this, done = replyLater(c, frame.tag)] {
        log_.write("cluster stopped");
        // The reply is queued before the server is told to stop, because HubServer::run flushes
        // the connections once more after its loop ends.
        done();
        server_.stop();
      });
      return;
    default:
      c.error(frame.tag, ERROR_UNSUPPORTED, "unknown control request " + std::to_string(frame.type));
  }
}

// Refuses the request when the cluster was made without node networks, so callers may use the
// reference without a test of their own.
NodeNetworks &ControlService::networks() {
  if (!cluster_.networks())
    throw RequestRefused(ERROR_BAD_STATE, "the cluster has no node networks (create it with --node-networks)");
  return *cluster_.networks();
}

// Reads the whole fixed layout whatever the kind is, so code, the two arguments and text must be
// present even for a stop or status request, where they are ignored.
void ControlService::daemonRequest(Connection &c, uint32_t tag, WireReader &r) {
  std::string node = r.str();
  std::string daemon = r.str();
  uint8_t kind = r.u8();
  uint16_t code = r.u16();
  uint16_t arg1 = r.u16();
  uint16_t arg2 = r.u16();
  std::string text = r.str();
  r.expectEnd();
  cluster_.node(node);
  DaemonInstance *d = cluster_.controller().find(node, daemon);
  if (!d) throw RequestRefused(ERROR_UNKNOWN_DAEMON, "no daemon '" + daemon + "' on " + node);
  SubsystemController &ctl = cluster_.controller();
  switch (kind) {
    case REQUEST_STOP_NORMAL:
    case REQUEST_STOP_FORCE:
      // Requester and tag are handed to the controller, and no reply is written here; the same
      // holds for the forwarded kinds below.
      ctl.stopDaemon(*d, kind == REQUEST_STOP_FORCE, &c, tag);
      return;
    case REQUEST_STATUS:
      ctl.forward(*d, c, tag, SUBSYSTEM_STATUS, "");
      return;
    case REQUEST_OTHER:
      ctl.forward(*d, c, tag, SUBSYSTEM_OTHER, WireWriter().u16(code).u16(arg1).u16(arg2).str(text).take());
      return;
    default:
      throw RequestRefused(ERROR_BAD_REQUEST, "unknown daemon request kind");
  }
}

}  // namespace dorv_hub
