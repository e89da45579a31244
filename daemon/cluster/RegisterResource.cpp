// The registration of one managed resource's events by its handle.
#include <cerrno>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/ResourceRegistrations.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"

namespace {
constexpr const char *FUNCTION = "TOLVA::regRsrcEvnt";
}

// Creates the resource, registers its events in one batch and hands it out when every registration
// took and each first event came without error. There is no relaxed mode: one failure releases the
// resource and throws.
void EventRegistrar::regRsrcEvnt(const char *rgName, const zv_resource_handle_t *rh,
                                 const zv_resource_handle_t *rsrcHndl, uint32_t mandatory, ResSelPolicy policy,
                                 ClassInfo *pClass, ModelRcp *pRcp, Resource *&pRsrc, bool &rsrcGone) {
  traceInfo(1, "TOLVA::regRsrcEvnt() [335] %s", rgName != nullptr ? rgName : "");
  // Cleared first and set at the very end, so a caller that catches an error sees null and not a
  // released resource.
  pRsrc = nullptr;
  if (rsrcHndl == nullptr || pClass == nullptr)
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, FUNCTION, __LINE__, __FILE__, nullptr, FUNCTION, EINVAL);
  // Checked before the resource is created, so a failure here leaves nothing to release. The
  // caller's rsrcGone is passed on and may be set even though the call throws.
  its_Checks.validateRsrcRH(rsrcHndl, 1, false, rsrcGone);
  auto *resource = new Resource(its_Host.modelHost(), rgName, rh, rsrcHndl, mandatory, pClass, RESOURCE, pRcp, false,
                                policy, nullptr, nullptr);
  try {
    // A class type of 0x7fffffff is not copied; the resource then keeps the type it was
    // constructed with.
    if (pClass->getType() != 0x7fffffff) resource->setType(pClass->getType());
    RegistrationBatch batch(FUNCTION, *this);
    if (pClass->getHasMoveState())
      traceInfo(1, "regRsrcEvnt: MoveState Registration for Resource Class:%s Type: %d", pClass->getClsName(),
                static_cast<int>(resource->getType()));
    const ResourceRegistrations added =
        addResourceRegistrations(batch, *resource, *rsrcHndl, pClass, its_Verification, MoveStateOrder::AFTER_CONFIG);
    try {
      batch.run();
      // Read in the order the ids are kept: operational state, move state, configuration
      // change, quorum state.
      for (RegistrationBatch::Registration *registration : {added.op, added.move, added.config, added.quorum}) {
        // A null entry stands for a registration that was not added for this resource.
        if (registration == nullptr) continue;
        if (ErrorPtr error = batch.responseError(*registration))
          throw TOLVAError(FUNCTION, __LINE__, __FILE__, error.release(), ombrelTrace());
        // The callback keeps its own error, so the exception gets a copy.
        if (cu_error_t *error = registration->callback->getError())
          throw TOLVAError(FUNCTION, __LINE__, __FILE__, copyOf(error), ombrelTrace());
      }
    } catch (...) {
      // Nothing has been handed over when a check fails, so this ends the whole batch.
      batch.cancel();
      throw;
    }
    // A second pass on purpose: ids are recorded after every registration was checked, so a failed
    // check leaves none on the resource.
    for (RegistrationBatch::Registration *registration : {added.op, added.move, added.config, added.quorum}) {
      if (registration == nullptr) continue;
      resource->setRegEvntID(batch.record(*registration));
      batch.handOver(*registration);
    }
  } catch (...) {
    traceInfo(1, "TOLVA::regRsrcEvnt() [308] the resource is released");
    // Runs after the batch was destroyed by unwinding, so its lock is no longer held.
    resource->deleteSelf();
    throw;
  }
  pRsrc = resource;
  traceInfo(1, "TOLVA::regRsrcEvnt() [307]");
}
