#pragma once
// The request a command thread is running, for the control point it calls: who the
// client is (user and group from the credentials of its connection) and the request
// itself. Outside a request there is none.
#include "platform/rmf/RMRequest.h"

namespace dorv_rmf2v {

class RMRequestContext {
 public:
  // The request of the calling thread, or null outside a request.
  static const RMRequest *current();
  // The client of the calling thread's request; false outside a request.
  static bool client(RMClientIdentity &identity);
  // For admission checks: true for a client that is root, and outside a request (the
  // resource manager itself asks).
  static bool clientIsRoot();

 private:
  friend class RMRequestScope;
  static const RMRequest *&slot();
};

// Makes a request the calling thread's for a scope (the framework, around each call).
class RMRequestScope {
 public:
  explicit RMRequestScope(const RMRequest &request);
  ~RMRequestScope();
  RMRequestScope(const RMRequestScope &) = delete;
  RMRequestScope &operator=(const RMRequestScope &) = delete;

 private:
  const RMRequest *previous_;
};

}  // namespace dorv_rmf2v
