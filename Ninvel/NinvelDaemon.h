#pragma once
// The daemon object of the test resource manager: its init thread joins the class's
// coordination group and creates the class control point of "VEK.Test" (AgentDaemon).
#include "agent/AgentDaemon.h"

namespace vek_ninvel {

class NinvelDaemon : public vek_agent::AgentDaemon {
 public:
  NinvelDaemon();
};

}  // namespace vek_ninvel
