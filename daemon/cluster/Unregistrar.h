#pragma once
// Cancels an event registration without waiting; its callback goes once the platform
// answered the cancellation.
#include "daemon/model/EventRegistration.h"

class Unregistrar {
 public:
  virtual void unregister(EventRegistration registration) = 0;

 protected:
  ~Unregistrar() = default;
};
