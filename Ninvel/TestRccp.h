#pragma once
// The class control point of "VEK.Test": creates the test resources' control points and
// checks the attribute rules of defines and changes.
#include "platform/rmf/RMAgRccp.h"

class RMACSessionV1;

namespace vek_ninvel {

class TestRccp : public dorv_rmf2v::RMAgRccp {
 public:
  // `session`: the platform session on which floating resources watch their
  // constituents; null leaves them unwatched.
  TestRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcpGbl *rmcp, uint32_t flags,
           RMACSessionV1 *session);
  ~TestRccp() override;

  dorv_rmf2v::RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                               uint32_t count) override;
  void validateDefineParms(const rm_attribute_value_t *values, uint32_t count) override;
  void refreshConfig(dorv_rmf2v::RMSimpleResponse *response) override;
  void validateSetClassParms(const rm_attribute_value_t *, uint32_t) override {}
  void startMonitoring(int32_t) override {}
  void stopMonitoring(int32_t) override {}

  dorv_rmf2v::RMRmcpGbl *getRmcp() const { return getRmcpGbl(); }
  RMACSessionV1 *getSession() const { return session_; }

 private:
  RMACSessionV1 *session_;
};

// The attribute rules shared by defines and changes; throws the class's error for the
// first value that breaks one. ResourceType is checked at define only.
void checkTestAttributes(const rm_attribute_value_t *values, uint32_t count, bool define);

}  // namespace vek_ninvel
