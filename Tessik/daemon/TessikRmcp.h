#pragma once
// The control point of the application resource manager "VEK.Tessik": creates the class
// control points of its class table by name.
#include "platform/rmf/RMRmcpGbl.h"

class RMACSessionV1;

namespace vek_tessik {

class TessikRmcp : public dorv_rmf2v::RMRmcpGbl {
 public:
  TessikRmcp();
  ~TessikRmcp() override;

  void connectionChanged(int state) override;
  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override;
  void asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) override;

  // The platform session the classes' floating resources use (set before the class
  // control points are created; may stay null).
  void setSession(RMACSessionV1 *session) { session_ = session; }
  RMACSessionV1 *getSession() const { return session_; }

 private:
  RMACSessionV1 *session_ = nullptr;
};

// One row of the class table: a class name and the factory of its control point.
struct TessikClass {
  const char *name;
  dorv_rmf2v::RMRccp *(*factory)(TessikRmcp *rmcp);
};
extern const TessikClass resourceClasses[];
extern const uint32_t numberOfClasses;

}  // namespace vek_tessik
