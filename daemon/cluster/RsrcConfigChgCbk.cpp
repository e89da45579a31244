/*
 * Carries a configuration event of one resource into its model object. An error event ends early;
 * otherwise the resource becomes valid, and the name, node list and online timeout follow, each
 * under its own condition. The type check comes last, so an unsupported type is reported after
 * those values have been taken over.
 */
#include <cstdlib>
#include <cstring>

#include "daemon/cluster/internal/EventValues.h"
#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/WqtErrors.h"

namespace {

constexpr const char *FUNCTION = "RsrcConfigChgCbk::handleCallback";

bool sameName(Resource &resource, const char *name) {
  // The caller owns the returned string, hence the free below; a resource without a stored name
  // counts as different.
  char *stored = resource.getName(false);
  const bool same = stored != nullptr && std::strcmp(stored, name) == 0;
  std::free(stored);
  return same;
}

}  // namespace

ErrorPtr RsrcConfigChgCbk::handle(ResBase &target, const mc_event_2_t &event) {
  auto &resource = static_cast<Resource &>(target);
  if (event.mc_error.mc_errnum != 0) {
    resource.setAwait(true);
    // A selection of nothing is no failure of the registration.
    if (event.mc_error.mc_errnum == MC_ERR_NO_MATCH) return nullptr;
    resource.setValid(false, false);
    return registrationError(event, FUNCTION);
  }
  resource.setValid(true, false);
  const EventValues values(event);
  const mc_event_flags_t flags = event.mc_event_flags;
  if (values.configChanged) traceInfo(2, "RsrcConfigChgCbk::handleCallback() [393] flags 0x%x", flags);
  // Only an event without flags reports a rename; a name in an immediate evaluation is not acted
  // on here.
  if (values.name != nullptr && flags == 0 && !sameName(resource, values.name)) {
    traceInfo(1, "RsrcConfigChgCbk::handleCallback() [396] new name %s", values.name);
    resource.WQTUpd(CHG_REPLACE, values.name);
  }
  // Node ids are also taken from the immediate evaluation, but not from an event that carries
  // other flags alone.
  if (values.hasNodeIds && (flags == 0 || (flags & MC_EVENT_IMMED_EVAL)))
    resource.setNodeList(values.nodeIds, values.nodeIdCount);
  if (values.onlineTimeOut != 0) resource.setOnlineTO(values.onlineTimeOut);
  if ((flags & MC_EVENT_IMMED_EVAL) && resource.getType() > WQT_TYPE_CONCURRENT)
    return ErrorPtr(pkgError(MSG_INVALID_RSRC_TYPE, MSG_INVALID_RSRC_TYPE, FUNCTION, __LINE__, __FILE__, nullptr,
                             static_cast<int>(values.resourceType.value_or(resource.getType()))));
  // An aggregate change of a single resource is not carried into the model.
  return nullptr;
}
