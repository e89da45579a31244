#pragma once
// The daemon object of an agent resource manager. Its init thread connects the
// subsystems, creates the coordination objects and class control points and starts the
// callback threads (mainInitThread of the subclass); the request loop and the ways out
// are those of RMDaemon.
#include "platform/rmf/RMDaemon.h"

namespace dorv_rmf2v {

class RMDaemonGbl : public RMDaemon {
 public:
  using RMDaemon::RMDaemon;
};

}  // namespace dorv_rmf2v
