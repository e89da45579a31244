#pragma once
// An event registration of a floating (aggregate) resource on its constituents: the
// resources of a class whose AggregateResource is the floating resource's handle, watched
// through the platform session with an event expression. A failed registration or
// unregistration throws the resource manager's error 98344 with the platform's text.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "agent/PkgError.h"
#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/WqtDefs.h"

class RMACSessionV1;

namespace vek_agent {

// The error id of a registration answer that carries an error.
inline constexpr int32_t ERR_REGISTRATION = 98344;

// A handle as the platform writes it in select strings and commands, in double quotes:
// "\"0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\"".
std::string quotedHandle(const zv_resource_handle_t &handle);

// Throws the platform error text as the resource manager's error `errorId`.
[[noreturn]] void PXHPlatformError(const PkgCatalogue &catalogue, const char *function, unsigned line,
                                   const char *file, int32_t errorId, const char *text);

class AggregateWatch {
 public:
  AggregateWatch(const PkgCatalogue &catalogue, const char *className, const char *expression)
      : catalogue_(catalogue), className_(className), expression_(expression) {}
  ~AggregateWatch() = default;
  AggregateWatch(const AggregateWatch &) = delete;
  AggregateWatch &operator=(const AggregateWatch &) = delete;

  // Registers `callback` (kept until stop) for the events of the constituents of
  // `aggregate`, with the first ones evaluated at once. Nothing without a session or
  // when registered already.
  void start(RMACSessionV1 *session, const zv_resource_handle_t &aggregate,
             std::unique_ptr<RMACEventCallbackV1> callback, const char *function);
  // Ends the registration and deletes its callback; nothing when none is registered.
  void stop(const char *function);

 private:
  const PkgCatalogue &catalogue_;
  const char *className_;
  const char *expression_;
  std::mutex mutex_;  // guards the fields below
  RMACSessionV1 *session_ = nullptr;
  std::unique_ptr<RMACEventCallbackV1> callback_;
  mc_registration_id_t id_ = 0;
};

}  // namespace vek_agent
