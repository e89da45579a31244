/*
 * Sorts the answer for one resource handle inside the callback given to pCond: a valid handle
 * changes nothing, a missing resource is recorded as gone, and an error that counts against the
 * handle leaves a packaged error in pError.
 */
#include "daemon/cluster/internal/ValidRHResp.h"

#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/WqtErrors.h"

int ValidRHResp::processIndividualResponse(mc_rsrc_hndl_rsp_t *record) {
  pCond->answer(0, [&] {
    const uint32_t errnum = record->mc_error.mc_errnum;
    const zv_resource_handle_t &h = record->mc_rsrc_hndl;
    if (errnum == 0) {
      traceInfo(2, "ValidRHResp::processIndividualResponse() valid 0x%x:0x%x:0x%x:0x%x", h.class_id, h.id[0],
                h.id[1], h.id[2]);
      return;
    }
    traceInfo(1, "ValidRHResp::processIndividualResponse() error 0x%x: %s", errnum,
              record->mc_error.mc_error_msg ? record->mc_error.mc_error_msg : "");
    // The resource manager not running, or the node offline to the domain: not a fault of
    // the handle.
    if (errnum == MC_ERR_RM_NOT_RUNNING || errnum == MC_ERR_NODE_NOT_IN_DOMAIN) return;
    // There is no return here, so a missing resource is noted in rsrcGone and gone_ and also sets
    // pError below.
    if (errnum == MC_ERR_RSRC_NOT_EXIST) {
      rsrcGone = true;
      gone_.push_back(h);
    }
    pError.reset(pkgError(MSG_INVALID_RSRC_HANDLE, MSG_INVALID_RSRC_HANDLE, "ValidRHResp::processIndividualResponse",
                          __LINE__, __FILE__, nullptr));
  });
  return 0;
}
