/*
 * Gives the callbacks of a single resource their common parts: the await mark set in firstCallDone
 * and the conversion of an event's error into an ErrorPtr.
 */
#include "daemon/cluster/internal/RsrcCallbacks.h"

#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"

RsrcCbk::RsrcCbk(const char *name, Resource *resource, ConditionBundlePtr bundle, VerificationCount *verification)
    : EventCallback(name, resource, std::move(bundle), verification) {}

// The cast is unchecked, so the target has to be a Resource.
void RsrcCbk::firstCallDone(ResBase &target) { static_cast<Resource &>(target).setAwait(true); }

ErrorPtr RsrcCbk::registrationError(const mc_event_2_t &event, const char *function) {
  const char *message = event.mc_error.mc_error_msg != nullptr ? event.mc_error.mc_error_msg : "";
  return ErrorPtr(pkgError(MSG_REGISTRATION_ERROR, MSG_REGISTRATION_ERROR, function, __LINE__, __FILE__, nullptr,
                           message));
}
