/*
 * Registers for events on the resources that belong to one aggregate, and unregisters again. start
 * and stop share callback_, session_ and id_ under mutex_, but submit their requests without
 * holding it. An owned callback marks the watch as taken, and a set session_ marks the
 * registration as complete; stop needs both.
 */
#include "agent/AggregateWatch.h"

#include <cstdio>

#include "platform/wqt/RMACResponses.h"
#include "platform/wqt/RMACSessionV1.h"

namespace vek_agent {

std::string quotedHandle(const zv_resource_handle_t &h) {
  // Six values of at most ten characters, five spaces, two quotes and the terminator make 68
  // bytes, so the text fits.
  char text[96];
  std::snprintf(text, sizeof text, "\"0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\"", h.header, h.class_id, h.id[0], h.id[1],
                h.id[2], h.id[3]);
  return text;
}

void PXHPlatformError(const PkgCatalogue &catalogue, const char *function, unsigned line, const char *file,
                      int32_t errorId, const char *text) {
  cu_error_t *packaged = nullptr;
  // The text is passed as an insert, not as the format, so percent signs in a platform message
  // stay literal.
  cu_pkg_error_1(&packaged, errorId, nullptr, catalogue.catalogue, 1, 0, "%1$s\n", text ? text : "");
  PXHException(catalogue, function, line, file, packaged);
}

void AggregateWatch::start(RMACSessionV1 *session, const zv_resource_handle_t &aggregate,
                           std::unique_ptr<RMACEventCallbackV1> callback, const char *function) {
  if (!session) return;
  RMACEventCallbackV1 *target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start keeps the first callback and drops the new one without an error.
    if (callback_) return;
    callback_ = std::move(callback);
    target = callback_.get();
  }
  const std::string selection = "AggregateResource == " + quotedHandle(aggregate);
  RMACEventRegSelectRequestV1 request(MC_REG_OPTS_IMMED_EVAL, className_, selection.c_str(), nullptr, 0, expression_,
                                      nullptr, target);
  RMACRegistrationResponseV1 response;
  session->submitRequest(&request, &response);
  const mc_reg_rsp_t *answer = response.getRegistration();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!answer || answer->mc_error.mc_errnum != 0) {
    // Freeing the slot lets a later start try again. The error call must not return, since answer
    // may be null here and is read below.
    callback_.reset();
    PXHPlatformError(catalogue_, function, __LINE__, __FILE__, ERR_REGISTRATION,
                     answer ? answer->mc_error.mc_error_msg : "no answer");
  }
  session_ = session;
  id_ = answer->mc_registration_id;
}

void AggregateWatch::stop(const char *function) {
  RMACSessionV1 *session;
  std::unique_ptr<RMACEventCallbackV1> callback;
  mc_registration_id_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!callback_ || !session_) return;
    session = session_;
    // The local owner keeps the callback alive until the unregister request has been submitted, as
    // the registration holds a bare pointer to it. Emptying the members under the lock makes a
    // second stop return early.
    callback = std::move(callback_);
    id = id_;
    id_ = 0;
    session_ = nullptr;
  }
  RMACUnregEventRequestV1 request(id);
  RMACUnregEventResponseV1 response;
  session->submitRequest(&request, &response);
  const mc_unreg_rsp_t *answer = response.getUnregEventResp();
  // A missing answer is passed over here, whereas start reports it as an error.
  if (answer && answer->mc_error.mc_errnum != 0)
    PXHPlatformError(catalogue_, function, __LINE__, __FILE__, ERR_REGISTRATION, answer->mc_error.mc_error_msg);
}

}  // namespace vek_agent
