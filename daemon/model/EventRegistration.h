#pragma once
// The WQT event registrations a model object owns, one record each: its kind, the id the
// platform gave it (none when the platform refused it) and its callback. The object's
// unreg makes every callback inert first, so that no event reaches the object any more,
// then has the daemon cancel each real id; the daemon releases a callback only once the
// platform can no longer call it.
#include <cstdint>
#include <memory>

#include "daemon/model/ModelTypes.h"

// What the model asks of a registration's callback.
class RegistrationCallback {
 public:
  virtual ~RegistrationCallback() = default;
  // From now on the callback's events no longer reach its object; an event being handled
  // holds the object until it ends.
  virtual void makeInert() = 0;
};

struct EventRegistration {
  RegEvent_t kind = OPSTATE_EVENT;
  // Whether the platform gave the registration an id (a refused one has none).
  bool registered = false;
  uint32_t id = 0;
  std::shared_ptr<RegistrationCallback> callback;
};
