#pragma once
// The answer of a handle validation: one record per handle, each counting slot 0 of the
// batch's wait bundle down. It keeps, per call, the error it found (one owner: handed to
// the asker with takeError) and every handle the platform reported as gone.
#include <vector>

#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACResponses.h"

class ValidRHResp : public RMACValidateRHResponseV1 {
 public:
  explicit ValidRHResp(ConditionBundlePtr bundle) : pCond(std::move(bundle)) {}
  int processIndividualResponse(mc_rsrc_hndl_rsp_t *record) override;

  // With the bundle's mutex held by the asker after its wait.
  ErrorPtr takeError() { return std::move(pError); }
  bool isGone() const { return rsrcGone; }
  const std::vector<zv_resource_handle_t> &goneHandles() const { return gone_; }

 private:
  ErrorPtr pError;
  ConditionBundlePtr pCond;
  bool rsrcGone = false;
  std::vector<zv_resource_handle_t> gone_;
};
