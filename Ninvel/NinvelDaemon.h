#pragma once
// The daemon object of the test resource manager: its init thread joins the class's
// coordination group and creates the class control point of "VEK.Test".
#include <memory>

#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMDaemonGbl.h"

namespace vek_ninvel {

class NinvelDaemon : public dorv_rmf2v::RMDaemonGbl {
 public:
  NinvelDaemon();
  ~NinvelDaemon() override;

  // `argument` is the NinvelRmcp.
  void mainInitThread(void *argument) override;
  // Ends the class's coordination; before the control point is destroyed.
  void releaseCoordination() { verUpd_.reset(); }

 private:
  std::unique_ptr<dorv_rmf2v::RMAgVerUpd> verUpd_;
};

}  // namespace vek_ninvel
