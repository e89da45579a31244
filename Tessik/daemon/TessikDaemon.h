#pragma once
// The daemon object of the application resource manager: its init thread joins the
// coordination group of each class and creates the class control points.
#include <memory>

#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMDaemonGbl.h"

namespace vek_tessik {

class TessikDaemon : public dorv_rmf2v::RMDaemonGbl {
 public:
  TessikDaemon();
  ~TessikDaemon() override;

  // `argument` is the TessikRmcp.
  void mainInitThread(void *argument) override;
  // Ends the classes' coordination; before the control point is destroyed.
  void releaseCoordination() { applicationVerUpd_.reset(); }

 private:
  std::unique_ptr<dorv_rmf2v::RMAgVerUpd> applicationVerUpd_;
};

}  // namespace vek_tessik
