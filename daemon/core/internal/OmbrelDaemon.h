#pragma once
// The daemon object of VEK.Ombreld: its init thread builds the central object, and the
// subsystem controller's requests (normal stop, status, 776 and 777) are answered here on
// the main thread.
#include <atomic>

#include "platform/rmf/RMDaemon.h"

class OmbrelDaemon : public dorv_rmf2v::RMDaemon {
 public:
  OmbrelDaemon(const char *name, uint32_t size1, uint32_t size2, const char *traceSpec, const char *traceSpec2);

  // Leaves the peer group, stops the publisher and ends the request loop with status 0.
  void stopNormal() override;
  // The status text of the central object.
  void getStatus() override;
  int otherRequest(short code, short arg1, short arg2, const void *text, int length) override;
  // `argument` is the OmbrelRmcp.
  void mainInitThread(void *argument) override;

  // The daemon wrote its end entry to the system log itself (a normal stop, or the
  // cluster outside a peer domain).
  bool endLogged() const { return endLogged_.load(); }

 private:
  std::atomic<bool> endLogged_{false};
};

// Request 776: the number of managed resources.
inline constexpr int MANAGED_RESOURCE_COUNT_REQUEST = 776;

// The daemon object (an OmbrelDaemon).
extern dorv_rmf2v::RMDaemon *pRMDaemon;
