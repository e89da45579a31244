/*
 * Answers the correlation calls when no Java virtual machine is available. Starting one fails with
 * a trace and a message on stderr, and the other operations trace and touch no handle.
 */
#include "event_delivery/lib/Correlation.h"

#include <cstdio>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {
constexpr const char *MODULE = "ed_sc";
constexpr const char *LIBRARY = "libjvm.so";
}  // namespace

extern "C" {

int init_jvm(mok_handle *) {
  ED_TRACE(ED_TR0, MODULE, "Initializing JVM...");
  ED_TRACE(ED_WNG, MODULE, "Unable to load %s", LIBRARY);
  fprintf(stderr, "Unable to load %s\n", LIBRARY);
  fprintf(stderr, "Error %s\n", "state correlation is not part of this program");
  return 0;
}

int init_state_correlator(mok_handle *, char *configuration) {
  // This function takes over the configuration text even when it refuses, so the caller must not
  // use or free it afterwards.
  doFree(configuration);
  ED_TRACE(ED_ERR, MODULE, "attempt to initialize state_correlator, yet a JVM has not been created");
  return 0;
}

int correlate_event(mok_handle *, const char *) {
  ED_TRACE(ED_ERR, MODULE, "attempt to correlate_event, but state correlator was not initialized");
  return 0;
}

int delete_state_correlator(mok_handle *) {
  ED_TRACE(ED_WNG, MODULE, "attempt to delete_state_correlator, but state correlator was not initialized");
  return 0;
}

int destroy_jvm(mok_handle *) {
  ED_TRACE(ED_TR1, MODULE, "destroy_jvm");
  // Reports success, since there is nothing to release.
  return 1;
}

}  // extern "C"
