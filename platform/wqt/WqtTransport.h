#pragma once
// What a session stands on: a link to the WQT server that sends requests and brings back
// their answers and the events of the session's registrations. dorvd's channel is one
// implementation; tests use an in-process server.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/wqt/WqtMessage.h"

namespace dorv_wqt {

// Called by the transport for every answer and event, from one thread at a time and in the
// order the server sent them (an answer of a registration comes before its events).
class WqtTransportSink {
 public:
  virtual ~WqtTransportSink() = default;
  virtual void answer(uint64_t tag, WqtAnswer answer) = 0;
  virtual void event(WqtEvent event) = 0;
  // The link ended; no answer or event follows.
  virtual void closed() = 0;
};

class WqtTransport {
 public:
  virtual ~WqtTransport() = default;
  // Called once before the first send; the sink outlives the transport's use of it.
  virtual void start(WqtTransportSink &sink) = 0;
  // Sends a request; its answer comes to the sink under the same tag. May deliver the
  // answer before it returns. Never called with the session's lock held.
  virtual void send(uint64_t tag, const WqtRequest &request) = 0;
  // Ends the link: after stop returns, the sink is not called again.
  virtual void stop() = 0;
};

// Makes the transport of a new session: `host` is empty for the local node, else a node
// name or address; `options` the session options. Nothing when it cannot be made (the
// session then answers every request with MC_ERR_SESSION_LOST).
using WqtTransportFactory =
    std::function<std::unique_ptr<WqtTransport>(const std::string &host, uint32_t options)>;

// The factory of the process's sessions (the hub's, or a test's); replaces the previous one.
void installWqtTransportFactory(WqtTransportFactory factory);
std::unique_ptr<WqtTransport> makeWqtTransport(const std::string &host, uint32_t options);

}  // namespace dorv_wqt
