/*
 * Carries payloads out and in over the controller's transport list. A put returns to the primary
 * transport, retries each transport it reaches and steps on until a send reports a positive byte
 * count; a get asks the current transport first and steps on while nothing arrives. Both step
 * through tc_doNewTransport, which changes the handle's current transport, and both note the one
 * that worked in last_success. A get therefore leaves its position to the next get, while a put
 * resets it.
 */
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/TransportController.h"

namespace {

constexpr const char *MODULE = "ed_tc";

// A result above 0 is a list position counted from 1, which is why callers index items with next -
// 1; 0 or less means that the move failed.
int moveTo(TransportController *controller, int mode) {
  return tc_doNewTransport(controller, mode, controller->location, controller->port, controller->reserved,
                           controller->connection_mode, controller->delivery_type);
}

// A missing transport or one without a send function counts as a send of 0 bytes, so it takes the
// same retries and failover as a failed send.
int sendOnce(Transport *transport, TransportData *data) {
  return transport && transport->send ? transport->send(transport->info, data) : 0;
}

// Sends over the list from the current transport, each transport with the retry settings of
// the first: the bytes sent, or -1.
int tc_put_on_transportlist(TransportController *controller, TransportData *data, int &attempts, bool &exhausted) {
  mok_handle *handle = controller->handle;
  const int interval = handle->current->retry_interval;
  int count = handle->current->retry_count;
  // An interval without a count still means one retry: interval 5 and count 0 give two sends, 5
  // seconds apart.
  if (interval && !count) count = 1;
  ED_TRACE(ED_TR1, MODULE, "Retry transport  %d times at %d second intervals", count, interval);
  const int transports = controller->list->count;
  int tried = 0;
  exhausted = false;
  for (int pass = 0; pass < transports; ++pass) {
    ++tried;
    int rc = sendOnce(handle->current, data);
    ++attempts;
    // The count excludes the first send: with a count of 2 and two transports that both fail, each
    // gets 3 sends and attempts ends at 6.
    for (int retry = 1; rc <= 0 && retry <= count; ++retry) {
      ED_TRACE(ED_TR1, MODULE, "retrying current transport n=%d", retry);
      ed_sleep(interval, 0);
      rc = sendOnce(handle->current, data);
      ++attempts;
    }
    if (rc > 0) {
      controller->last_success = controller->current;
      ED_TRACE(ED_TR1, MODULE, "last transport [%d] tried [%d] attempts [%d]", controller->current, tried, attempts);
      return rc;
    }
    tl_item *item = static_cast<tl_item *>(controller->list->items[controller->current - 1]);
    ED_TRACE(ED_WNG, MODULE, "failed to send on transport [%s]", item->id);
    // No move follows the last pass, so three transports take at most two moves. The flag tells a
    // list tried to its end from one cut short by a failed move.
    if (pass + 1 == transports) {
      exhausted = true;
      break;
    }
    ED_TRACE(ED_TR1, MODULE, "Trying next transport from %d", controller->current);
    int next = moveTo(controller, TC_NEXT);
    if (next <= 0) {
      ED_TRACE(ED_WNG, MODULE, "Next Transport invalid [%d] [%d]", next, transports);
      break;
    }
    ED_TRACE(ED_TR1, MODULE, "Next Transport [%d] of [%d] <%s>", next, transports,
             static_cast<tl_item *>(controller->list->items[next - 1])->id);
  }
  ED_TRACE(ED_TR1, MODULE, "last transport [%d] tried [%d] attempts [%d]", controller->current, tried, attempts);
  return -1;
}

}  // namespace

extern "C" {

int tc_put_f(mok_handle *handle, const char *text, int length) {
  if (!handle || !handle->tc) return -1;
  TransportController *controller = handle->tc;
  // Every put starts at the primary transport, also when an earlier start failed and left
  // the handle without a current transport.
  ED_TRACE(ED_TR1, MODULE, "trying primary transport");
  int position = moveTo(controller, TC_PRIMARY);
  if (position <= 0 || !handle->current) {
    ED_TRACE(ED_WNG, MODULE, "nxt trnsprt invld [%d] [%d]", position, controller->list->count);
    return -1;
  }
  TransportData *data = newTransportData();
  setTransportData_wnull(data, text, length);
  int attempts = 0;
  bool exhausted = false;
  int sent = tc_put_on_transportlist(controller, data, attempts, exhausted);
  destroyTransportData(data);
  if (sent <= 0 && exhausted) ED_TRACE(ED_WNG, MODULE, "trnsprt lst exhstd: [%d] trnsprts", controller->list->count);
  ED_TRACE(ED_TR1, MODULE, "t_put lvng. bytssnt [%d] in [%d] atmpts.", sent, attempts);
  return sent > 0 ? sent : -1;
}

// The caller owns the returned buffer and releases it with doFree; when nothing arrives the result
// is null and the length 0.
char *tc_get_f(mok_handle *handle, int size, int *length) {
  if (length) *length = 0;
  if (!handle) {
    ED_TRACE(ED_ERR, MODULE, "Null common handle");
    return nullptr;
  }
  TransportController *controller = handle->tc;
  if (!controller) {
    ED_TRACE(ED_ERR, MODULE, "Null transport controller");
    return nullptr;
  }
  if (!handle->current && moveTo(controller, TC_PRIMARY) <= 0) return nullptr;
  const int transports = controller->list->count;
  for (int asked = 0; asked < transports && handle->current; ++asked) {
    TransportData *data = newTransportData();
    data->requested = size;
    Transport *transport = handle->current;
    int rc = transport->receive ? transport->receive(transport->info, data) : 0;
    if (rc > 0 && data->data) {
      // The first transport that delivers ends the get, so that nothing received is dropped.
      char *received = data->data;
      // Detached first, so that the buffer handed to the caller does not go with its container.
      data->data = nullptr;
      destroyTransportData(data);
      controller->last_success = controller->current;
      if (EdDiag_trace_this_level(ED_TR2, MODULE)) {
        char *dump = hexDump_str(received, rc, 20);
        ED_TRACE(ED_TR2, MODULE, "received:\n%s", dump);
        doFree(dump);
      }
      if (length) *length = rc;
      return received;
    }
    destroyTransportData(data);
    // A single transport stays current and is simply asked again by the next get. With several,
    // the move also follows the last one asked, so two silent transports cause two moves.
    if (transports > 1) {
      int next = moveTo(controller, TC_NEXT);
      if (next <= 0) {
        ED_TRACE(ED_TR2, MODULE, "Next Transport invalid [%d] [%d]\n", next, transports);
        break;
      }
      ED_TRACE(ED_TR2, MODULE, "Next Transport [%d] of [%d] <%s>\n", next, transports,
               static_cast<tl_item *>(controller->list->items[next - 1])->id);
    }
  }
  return nullptr;
}

int tc_get_many_f(mok_handle *, int) { return 0; }

}  // extern "C"
