#pragma once
// The control point of the test resource manager "VEK.Ninvel": serves the one class
// "VEK.Test".
#include "platform/rmf/RMRmcpGbl.h"

class RMACSessionV1;

namespace vek_ninvel {

class NinvelRmcp : public dorv_rmf2v::RMRmcpGbl {
 public:
  NinvelRmcp();
  ~NinvelRmcp() override;

  void connectionChanged(int state) override;
  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override;
  void asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) override;

  // The platform session the class's resources use to watch their constituents (set
  // before the class control point is created; may stay null).
  void setSession(RMACSessionV1 *session) { session_ = session; }
  RMACSessionV1 *getSession() const { return session_; }

 private:
  RMACSessionV1 *session_ = nullptr;
};

// One row of the class table: a class name and the factory of its control point.
struct NinvelClass {
  const char *name;
  dorv_rmf2v::RMRccp *(*factory)(NinvelRmcp *rmcp);
};
extern const NinvelClass resourceClasses[];
extern const uint32_t numberOfClasses;

}  // namespace vek_ninvel
