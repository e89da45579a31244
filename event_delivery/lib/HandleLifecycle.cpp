/*
 * Creates and destroys handles. Creation brings up the configuration, the cache, the optional
 * state correlation and the transports in that order, and records in one bit mask what works and
 * in another what this handle needs. checkStatus compares the two, and an incomplete handle is
 * destroyed again. The other create functions only choose arguments for the universal one.
 * Destruction stops the receiver first, then takes down the cache before the transport controller,
 * and releases the configuration and the handle last.
 */
#include <cstdio>
#include <cstring>

#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Correlation.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"
#include "event_delivery/transport/TransportController.h"

namespace {

constexpr const char *MODULE = "ed_agent_comm";

struct StatusBit {
  int bit;
  const char *name;
  int code;
};

// The bits checked after creation, in the order in which a missing one sets mok_errno.
const StatusBit CHECKED_BITS[] = {{HC_PTHC_ALLOC, "HC_PTHC_ALLOC", MOK_ERR_ALLOC},
                                  {HC_PROCESSES, "HC_PROCESSES", MOK_ERR_PROCESSES},
                                  {HC_C_CONTROLLER, "HC_C_CONTROLLER", MOK_ERR_CACHE},
                                  {HC_COMMON_AGENT, "HC_COMMON_AGENT", MOK_ERR_CONFIG},
                                  {HC_T_LIST, "HC_T_LIST", MOK_ERR_T_LIST},
                                  {HC_T_CONTROLLER, "HC_T_CONTROLLER", MOK_ERR_T_CONTROLLER},
                                  {HC_JVM, "HC_JVM", MOK_ERR_JVM}};
// These bits are only traced in checkStatus's loop. A missing correlator does not prevent the
// handle, and the primary transport has its own test that depends on the type.
const StatusBit OTHER_BITS[] = {{HC_STATE_CORRELATOR, "HC_STATE_CORRELATOR", 0},
                                {HC_T_PRIMARY, "HC_T_PRIMARY", MOK_ERR_NO_PRIMARY}};

void traceBit(const StatusBit &bit, int expected, int status) {
  ED_TRACE(ED_TR1, MODULE, "status %s %sENABLED %sOK", bit.name, expected & bit.bit ? "" : "NOT ",
           status & bit.bit ? "" : "NOT ");
}

// True when the handle is complete; sets mok_errno for what it lacks.
bool checkStatus(int status, int expected, int type) {
  bool complete = true;
  // The allocation and the configuration are required whatever the caller expects.
  const int required = expected | HC_PTHC_ALLOC | HC_COMMON_AGENT;
  for (const StatusBit &bit : CHECKED_BITS) {
    traceBit(bit, expected, status);
    if ((required & bit.bit) && !(status & bit.bit)) {
      // The loop goes on after a missing bit, so that all of them are traced; if several are
      // missing, the last one in the table decides mok_errno.
      mok_errno = bit.code;
      complete = false;
    }
  }
  for (const StatusBit &bit : OTHER_BITS) traceBit(bit, expected, status);
  // A send handle may exist without a primary transport. A receive handle may not, and this error
  // replaces one set by the loop.
  if (type == MOK_RECEIVE && !(status & HC_T_PRIMARY)) {
    mok_errno = MOK_ERR_NO_PRIMARY;
    complete = false;
  }
  return complete;
}

// Serves a handle whose configuration failed, before the cache was opened or a transport
// controller created. The handle goes last because the steps before it still read its fields.
void freeUnconfigured(mok_handle *handle) {
  free_split_entries(handle->transport_ids, handle->transport_count);
  for (char *&location : handle->server_locations) doFree(location);
  common_agent_handle_uninit_m(handle);
  doFree(handle);
}

}  // namespace

extern "C" {

int mok_errno = 0;

mok_handle *universal_mok_create_handle_r(const char *config, const char *location, int port, int reserved,
                                          int connection_mode, int type) {
  return event_delivery::guarded([&]() -> mok_handle * {
    threadInit();
    YRN_threads_enable(1);
    auto *handle = static_cast<mok_handle *>(doCalloc(1, sizeof(mok_handle)));
    // The zeroed memory would otherwise name descriptor 0, which is a valid one.
    handle->cache.fd = -1;
    if (common_agent_handle_init_m(handle, config, location, location, type) != 0) {
      freeUnconfigured(handle);
      mok_errno = MOK_ERR_READ_CONFIG;
      ED_TRACE(ED_ERR, MODULE, "initialze handle failed mok_errno[%d]", mok_errno);
      return nullptr;
    }
    // The cache, JVM and correlator bits start out set and are cleared on failure, so a handle
    // that uses none of them does not appear to lack them. The process and transport bits are
    // added later.
    int status = HC_PTHC_ALLOC | HC_COMMON_AGENT | HC_C_CONTROLLER | HC_JVM | HC_STATE_CORRELATOR;
    cache_controller *cache = handle->cache.pCC;
    const bool correlating = handle->use_state_correlation && type == MOK_SEND;
    int expected = HC_PROCESSES | HC_T_PRIMARY | (cache ? HC_C_CONTROLLER : 0) |
                   (correlating ? HC_JVM | HC_STATE_CORRELATOR : 0);
    bool opened = !cache || cc_open(cache) == 0;
    if (!opened) status &= ~HC_C_CONTROLLER;
    // If the cache cannot be opened, correlation and transports are both skipped. A send handle
    // then ends with MOK_ERR_CACHE, a receive handle with MOK_ERR_NO_PRIMARY, as its primary
    // transport is missing too.
    bool transports = opened;
    if (opened && correlating) {
      if (!init_jvm(handle)) {
        ED_TRACE(ED_ERR, MODULE, "unable to start JVM");
        handle->use_state_correlation = 0;
        // HC_JVM is among the expected bits when correlating, so this failure ends the creation
        // with MOK_ERR_JVM, and no transport is started for it.
        status &= ~HC_JVM;
        transports = false;
      } else if (!init_state_correlator(handle, mok_agent_getallenv(handle))) {
        ED_TRACE(ED_ERR, MODULE, "unable to initialize state correlation");
        handle->use_state_correlation = 0;
        // Unlike the JVM bit, this one is only traced: the transports still start, and the handle
        // is created with correlation switched off.
        status &= ~HC_STATE_CORRELATOR;
      }
    }
    if (transports) {
      handle->tc = TC_create();
      // The controller gets its way back to the handle before the calls below, which receive
      // nothing but the controller.
      handle->tc->handle = handle;
      TC_init(handle->tc);
      TC_init_transport_list(handle->tc);
      status |= HC_T_LIST | HC_T_CONTROLLER;
      // The transport bits become expected only here, so that skipped transports do not hide the
      // earlier cause in mok_errno.
      expected |= HC_T_LIST | HC_T_CONTROLLER;
      int rc = TC_primaryTransport(handle->tc, location, port, reserved, connection_mode, type);
      if (rc > 0) {
        status |= HC_T_PRIMARY;
        ED_TRACE(ED_TR1, MODULE, "primary transport established [rc=%d]", rc);
      } else {
        // This is only a warning, since checkStatus decides by the handle's type whether a primary
        // transport is needed.
        ED_TRACE(ED_WNG, MODULE, "unable to create primary transport [rc=%d]", rc);
      }
    }
    status |= HC_PROCESSES;
    // The cache is wired according to direction: for sending it passes events on through tc_put_f,
    // for receiving ed_start has the receiver fill it. A receive handle without a cache starts its
    // receiver later, when a callback is registered.
    if (cache && opened) {
      if (type == MOK_SEND) {
        if (cc_setProcessFunction(cache, tc_put_f) != 0) status &= ~HC_PROCESSES;
      } else {
        ed_start(handle);
      }
    }
    if (!checkStatus(status, expected, type)) {
      ED_TRACE(ED_ERR, MODULE, "Handle *NOT* created!");
      mok_destroy_handle(handle);
      return nullptr;
    }
    ED_TRACE(ED_TR0, MODULE, "mok_create_handle Handle created!");
    return handle;
  });
}

mok_handle *mok_create_handle_c(const char *config, const char *location, int port, int reserved,
                                int connection_mode, int delivery_mode) {
  // Mode 0 creates a send handle and mode 1 a receive handle; other values are refused before
  // anything is allocated.
  if (delivery_mode != 0 && delivery_mode != 1) {
    ED_TRACE(ED_ERR, MODULE, "Error Invalid delivery_mode");
    return nullptr;
  }
  // Only the low 16 bits of the port are kept, so 65537 becomes 1.
  return universal_mok_create_handle_r(config, location, port & 0xFFFF, reserved, connection_mode,
                                       delivery_mode == 0 ? MOK_SEND : MOK_RECEIVE);
}

mok_handle *mok_create_handle_r(const char *config, const char *location, int port, int reserved,
                                int connection_mode) {
  return universal_mok_create_handle_r(config, location, port, reserved, connection_mode, MOK_SEND);
}

mok_handle *mok_create_handle_rcv(const char *config, const char *location, int port, int reserved,
                                  int connection_mode) {
  return universal_mok_create_handle_r(config, location, port, reserved, connection_mode, MOK_RECEIVE);
}

mok_handle *mok_create_handle_receive_r(const char *config, const char *location, int port, int reserved,
                                        int connection_mode) {
  return mok_create_handle_rcv(config, location, port, reserved, connection_mode);
}

mok_handle *mok_create_YRN_handle(const char *config, int reserved, int delivery_mode) {
  // No location is given and the port is 0, which leaves the configuration to name the servers;
  // the connection mode is fixed at 2.
  return mok_create_handle_c(config, nullptr, 0, reserved, 2, delivery_mode);
}

int universal_mok_destroy_handle(mok_handle *handle) {
  // Destroying a null handle is only warned about and counts as success.
  if (!handle) {
    ED_TRACE(ED_WNG, MODULE, "null mok handle");
    return 0;
  }
  return event_delivery::guarded([&] {
    if (handle->use_state_correlation || handle->correlator) {
      ED_TRACE(ED_TR1, MODULE, "Destroying correlator ...");
      delete_state_correlator(handle);
      destroy_jvm(handle);
      ED_TRACE(ED_TR1, MODULE, "destroyed  correlator .");
    }
    // A receive handle's reader puts what arrives into the cache: it ends before the cache.
    if (handle->tc && handle->tc->receiver) TC_stop_receiver(handle->tc);
    ED_TRACE(ED_TR1, MODULE, "Destroying Cache-controllers...");
    // The cache ends while the transport controller still exists, because on a send handle its
    // process function is tc_put_f, which leads to the transport.
    cc_destroy(handle->cache.pCC);
    handle->cache.pCC = nullptr;
    ED_TRACE(ED_TR1, MODULE, "destroyed  Cache-controllers.");
    ED_TRACE(ED_TR1, MODULE, "Destroying transport-controller...");
    if (handle->tc) TC_destroy(handle->tc);
    handle->tc = nullptr;
    handle->current = nullptr;
    ED_TRACE(ED_TR1, MODULE, "destroyed  transport-controller.");
    free_split_entries(handle->transport_ids, handle->transport_count);
    handle->transport_ids = nullptr;
    ED_TRACE(ED_TR1, MODULE, "Destroying Event-Manager...");
    em_destroy(handle->em);
    handle->em = nullptr;
    ED_TRACE(ED_TR1, MODULE, "destroyed  Event-Manager.");
    mok_utf8_cleanup(handle);
    ED_TRACE(ED_TR1, MODULE, "Destroying Event-Cache-Handler...");
    // The handle's cache structure is taken down only after the controller that worked with it is
    // gone.
    cache_destructor(&handle->cache);
    ED_TRACE(ED_TR1, MODULE, "destroyed  Event-Cache-Handler.");
    doFree(handle->server_block);
    if (handle->test_stream) fclose(handle->test_stream);
    doFree(handle->correlation_url);
    ED_TRACE(ED_TR1, MODULE, "Destroying Mok-Handle...");
    for (char *&location : handle->server_locations) doFree(location);
    // The configuration is released after the parts above, and the handle's own memory after that,
    // since each step still reads its fields.
    common_agent_handle_uninit_m(handle);
    doFree(handle);
    ED_TRACE(ED_TR1, MODULE, "destroyed  Mok-Handle.");
    return 0;
  });
}

int mok_destroy_handle(mok_handle *handle) { return universal_mok_destroy_handle(handle); }

}  // extern "C"
