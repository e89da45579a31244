#pragma once
// The path between the group-services client library of one process and the group-services
// state machine. The library only needs: send a request and get its immediate answer, and
// receive the notifications meant for this process, one after another, in order.
//
// Two implementations exist: LocalGroupServices (in-process, over the machine directly;
// unit tests) and dorvd's connection (frames carrying the bytes of GsCodec.h).
//
// Identity: a transport is one client connection. Which node the client runs on is known
// to the transport's server side (dorvd ties each connection to the node and program it
// started), never taken from the request.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gs/GsTypes.h"

namespace dorv_gs {

using namespace dorv_gscl_V1;

enum class RequestKind : uint8_t {
  Initialize = 1,     // options, deactivate path, responsiveness
  Join = 2,           // handle, instance, attributes
  Leave = 3,          // handle, leave code, phases, time limit
  Expel = 4,          // handle, expel request
  SendMessage = 5,    // handle, message, phases, time limit
  ChangeState = 6,    // handle, state, phases, time limit
  Vote = 7,           // handle, vote, default vote, optional state and message
  Goodbye = 8,        // handle
  Subscribe = 9,      // handle, group name (attributes.gs_group_name), subscription control
  Unsubscribe = 10,   // handle
  PingAnswer = 11,    // ping sequence
  ActiveVersion = 12, // answer: reply.value is the platform's active version
};

// One request. Only the fields its kind names are read; the others stay at their defaults.
struct Request {
  RequestKind kind = RequestKind::Initialize;
  uint32_t handle = 0;  // chosen by the client library, unique within the connection
  // Initialize
  uint32_t options = 0;
  std::string deactivate_path;
  ha_gs_responsiveness_t responsiveness;
  // Join, Subscribe
  uint32_t instance = 0;
  ha_gs_group_attributes_t attributes;
  uint32_t subscription_control = 0;
  // Leave, SendMessage, ChangeState
  uint32_t leave_code = 0;
  ha_gs_num_phases_t phases = HA_GS_N_PHASE;
  uint32_t time_limit = 0;
  // Expel
  ha_gs_expel_request_t expel;
  // SendMessage, ChangeState, Vote
  bool has_message = false;
  std::vector<char> message;
  bool has_state = false;
  std::vector<char> state;
  ha_gs_vote_value_t vote = HA_GS_NULL_VOTE;
  ha_gs_vote_value_t default_vote = HA_GS_VOTE_REJECT;
  // PingAnswer
  uint32_t ping_sequence = 0;
  bool operator==(const Request &) const = default;
};

struct Reply {
  int32_t rc = HA_GS_OK;
  uint32_t value = 0;  // Join: the provider id; ActiveVersion: the version
  bool operator==(const Reply &) const = default;
};

// Client side of one connection.
class ClientTransport {
 public:
  virtual ~ClientTransport() = default;

  // Sends a request and waits for its answer. Thread-safe; requests reach the machine in
  // the order of the calls. After the connection is lost it answers HA_GS_NOT_OK.
  virtual Reply call(const Request &request) = 0;

  // Waits for the next notification of this connection. Called by one thread at a time.
  // Returns false once the connection is closed or lost and no notification is left.
  virtual bool receive(ha_gs_notification_t &out) = 0;

  // Ends the connection from this side and wakes a waiting receive().
  virtual void close() = 0;
};

// How a GSController built without a transport reaches group services: dorvd's client
// library installs a factory at start-up. A factory that yields nothing makes initialize
// answer HA_GS_CONNECT_FAILED.
using TransportFactory = std::function<std::unique_ptr<ClientTransport>()>;
void setTransportFactory(TransportFactory factory);
std::unique_ptr<ClientTransport> makeTransport();

}  // namespace dorv_gs
