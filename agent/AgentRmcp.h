#pragma once
// The control point of an agent resource manager of this system: the framework's control
// point with a table of the classes it serves, each created by its factory, the
// manager's package error for a class it does not serve, and the platform session its
// classes' floating resources use.
#include <cstdint>

#include "agent/PkgError.h"
#include "platform/rmf/RMRmcpGbl.h"

class RMACSessionV1;

namespace vek_agent {

class AgentRmcp;

// One row of the class table: a class name and the factory of its control point.
struct AgentClass {
  const char *name;
  dorv_rmf2v::RMRccp *(*factory)(AgentRmcp *rmcp);
};

// The manager's own error of an unknown class name (its inserts: the name).
struct UnknownClassError {
  int32_t errorId;
  int32_t msgNumber;
};

class AgentRmcp : public dorv_rmf2v::RMRmcpGbl {
 public:
  AgentRmcp(const char *name, const PkgCatalogue &catalogue, const AgentClass *classes, uint32_t classCount,
            UnknownClassError unknownClass);
  ~AgentRmcp() override;

  void connectionChanged(int state) override;
  // The control point the row's factory creates; a name not in the table yields null and
  // the manager's error naming the class.
  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override;
  // Traced; a severe error ends the manager at once (the platform restarts it).
  void asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) override;

  // The platform session of the classes (set before their control points are created; may
  // stay null).
  void setSession(RMACSessionV1 *session) { session_ = session; }
  RMACSessionV1 *getSession() const { return session_; }

 private:
  const PkgCatalogue &catalogue_;
  const AgentClass *classes_;
  uint32_t classCount_;
  UnknownClassError unknownClass_;
  RMACSessionV1 *session_ = nullptr;
};

}  // namespace vek_agent
