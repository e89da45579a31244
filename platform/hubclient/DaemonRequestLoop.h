#pragma once
// The daemon side of the subsystem controller: a daemon's main thread runs the request
// loop, which receives the controller's stop, status and other requests and carries the
// daemon's answers back, in order, to whoever asked.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/hubclient/HubClient.h"

namespace dorv_hub {

// What a daemon does with each request. Called on the thread that runs the loop, one
// request at a time.
class DaemonRequestHandler {
 public:
  virtual ~DaemonRequestHandler() = default;
  // Normal stop: the daemon ends itself (exit status 0); the controller does not restart it.
  virtual void stopNormal() = 0;
  // Forced stop; ends the process at once unless overridden.
  virtual void stopForce();
  // The daemon's status text.
  virtual std::string getStatus() = 0;
  // Any other request: code, two further numbers, text and its length. Answers go back
  // through DaemonRequestLoop::inform while this runs.
  virtual int otherRequest(int16_t code, int16_t arg1, int16_t arg2, const void *text,
                           int length) = 0;
};

class DaemonRequestLoop {
 public:
  explicit DaemonRequestLoop(HubClient &hub) : hub_(hub) {}

  // Tells the controller the loop runs, then serves requests until the connection to the
  // hub ends. Throws HubError when the controller refuses the loop (the connection is not
  // a daemon the controller started).
  void run(DaemonRequestHandler &handler);

  // Adds text to the answer of the request being served, cut into pieces of at most
  // MAX_INFORM_PIECE bytes that reach the requester in order. False when no request is
  // being answered or the hub is gone. May be called from any thread.
  bool inform(std::string_view text);
  bool informPrintf(const char *format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void serve(DaemonRequestHandler &handler, const Frame &frame);
  void finish(uint32_t id);

  HubClient &hub_;
  std::mutex currentMutex_;  // guards current_
  uint32_t current_ = 0;     // id of the request being answered, 0 for none
};

}  // namespace dorv_hub
