/*
 * Handles the hello that gives a connection its role, node and program name, which other services
 * then read from the connection. It is accepted once per connection, and the reply tells the
 * caller about its node and cluster. A refused hello is logged, answered with an error and
 * followed by closing the connection.
 */
#include "platform/dorvd/internal/SessionService.h"

#include "platform/hubclient/Wire.h"

namespace dorv_hub {

void SessionService::refuse(Connection &c, uint32_t tag, const std::string &why) {
  log_.write("refused hello of pid " + std::to_string(c.peerPid()) + ": " + why);
  c.error(tag, ERROR_REFUSED, why);
  c.closeLater(why);
}

void SessionService::onFrame(Connection &c, const Frame &frame) {
  if (frame.type != SESSION_HELLO || frame.tag == 0) {
    if (frame.tag) c.error(frame.tag, ERROR_UNSUPPORTED, "unknown session request");
    return;
  }
  if (c.identified()) {
    c.error(frame.tag, ERROR_BAD_STATE, "hello already done");
    return;
  }
  WireReader r(frame.body);
  uint16_t role = r.u16();
  std::string node = r.str();
  std::string program = r.str();
  std::string token = r.str();
  r.expectEnd();
  NodeState *n = cluster_.cluster().find(node);
  if (!n) return refuse(c, frame.tag, "unknown node '" + node + "'");
  if (!isSafeName(program)) return refuse(c, frame.tag, "bad program name");
  // The names a program claims must match a running daemon's process and token; a client's program
  // name is checked only for its form.
  if (role == ROLE_PROGRAM) {
    if (!cluster_.controller().verifyProgram(c, node, program, token))
      return refuse(c, frame.tag, "no daemon " + program + " of " + node + " with this process and token");
  } else if (role != ROLE_CLIENT) {
    return refuse(c, frame.tag, "unknown role");
  }
  c.identify(static_cast<Role>(role), node, program);
  WireWriter w;
  w.str(node).u16(n->config.number).u64(n->config.id);
  // A node outside the domain is given NO_DOMAIN_CLUSTER_NAME, the same name nodeEnvironment puts
  // in its programs' environment.
  w.str(n->config.inDomain ? cluster_.cluster().config().clusterName : NO_DOMAIN_CLUSTER_NAME);
  w.str(program).str(cluster_.cluster().config().platformVersion);
  c.reply(frame.tag, w.take());
}

}  // namespace dorv_hub
