/*
 * Runs the background thread that polls for incoming payloads and hands them to the controller's
 * process callback. Starting creates the receiver record, launches the thread and waits until it
 * reports TC_RUNNING; stopping raises stop_request and waits for TC_STOPPED. The two sides meet
 * only in state and stop_request, which the receiver's own lock guards here, not the controller's.
 */
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/TransportController.h"

namespace {

constexpr const char *MODULE = "ed_tc";

int stateOf(TransportController *controller) {
  takeLock(controller->receiver->lock);
  int state = controller->state;
  releaseLock(controller->receiver->lock);
  return state;
}

void *TC_run_receiver_thread(void *handle) {
  TC_run_receiver(static_cast<mok_handle *>(handle));
  return nullptr;
}

}  // namespace

extern "C" {

long tc_receiver_packet_size(mok_handle *handle) {
  const agent_config *config = handle->config;
  if (config->maxPacketSize) {
    ED_TRACE(ED_TR1, MODULE, "packetsize using maxPacketSize*2 at %ld ", 2L * config->maxPacketSize);
    return 2L * config->maxPacketSize;
  }
  if (config->event_max_size) {
    ED_TRACE(ED_TR1, MODULE, "packetsize using event_max_size*2 at %ld ", 2L * config->event_max_size);
    return 2L * config->event_max_size;
  }
  ED_TRACE(ED_TR1, MODULE, "packetsize for transport to cache set at %ld", 0L);
  return 0;
}

int TC_start_receiver(mok_handle *handle) {
  if (!handle || !handle->tc) return -1;
  TransportController *controller = handle->tc;
  // Must exist before the thread starts, which uses it unchecked. Stopping does not free it, so a
  // later start reuses the same lock and timer.
  if (!controller->receiver) {
    auto *receiver = static_cast<tc_receiver *>(doCalloc(1, sizeof(tc_receiver)));
    receiver->handle = handle;
    receiver->lock = createLock("receiver lock");
    receiver->timer = ed_timer_new(0, 80);
    controller->receiver = receiver;
  }
  ED_TRACE(ED_TR1, MODULE, "Spinning tc_receiver reader thread.");
  if (runThread(TC_run_receiver_thread, handle) != 0) {
    ED_TRACE(ED_ERR, MODULE, "tc receiver thread failed!!!!");
    return -1;
  }
  // If a receiver was already running, this wait ends at once and the extra thread leaves by
  // itself, so the start still returns 0.
  for (long waits = 0; stateOf(controller) != TC_RUNNING; ++waits) {
    ED_TRACE(ED_TR2, MODULE, "tcr waitcount..%ld...", waits);
    ed_sleep(0, 0);
  }
  return 0;
}

void TC_run_receiver(mok_handle *handle) {
  TransportController *controller = handle->tc;
  tc_receiver *receiver = controller->receiver;
  takeLock(receiver->lock);
  // Checked and set to TC_RUNNING under one hold of the lock, so two threads cannot both begin to
  // poll.
  if (controller->state != TC_STOPPED) {
    releaseLock(receiver->lock);
    ED_TRACE(ED_WNG, MODULE, "tc controller thread already running");
    return;
  }
  const long size = tc_receiver_packet_size(handle);
  ED_TRACE(ED_TR1, MODULE, "delay set to %ld:%ld", receiver->timer->seconds, receiver->timer->milliseconds);
  controller->state = TC_RUNNING;
  releaseLock(receiver->lock);
  for (;;) {
    int length = 0;
    if (char *data = tc_get_f(handle, static_cast<int>(size), &length)) {
      // The buffer is freed right after the callback, which must copy whatever it needs later.
      if (controller->process) controller->process(handle, data, length);
      doFree(data);
    }
    ed_timer_wait(receiver->timer);
    // A stop is noticed only here, once per round, so it can take a whole poll, callback and timer
    // wait to be granted.
    takeLock(receiver->lock);
    bool stop = controller->stop_request;
    releaseLock(receiver->lock);
    if (stop) break;
  }
  ED_TRACE(ED_TR1, MODULE, "kill tc controller request granted");
  takeLock(receiver->lock);
  controller->state = TC_STOPPED;
  controller->stop_request = 0;
  releaseLock(receiver->lock);
}

int TC_stop_receiver(TransportController *controller) {
  if (!controller || !controller->receiver) {
    ED_TRACE(ED_WNG, MODULE, "tc_stop_receiver: no receiver");
    return -1;
  }
  takeLock(controller->receiver->lock);
  // Not raised on a stopped receiver, since a leftover request would end the next run after its
  // first round.
  if (controller->state != TC_STOPPED) controller->stop_request = 1;
  releaseLock(controller->receiver->lock);
  while (stateOf(controller) != TC_STOPPED) {
    ED_TRACE(ED_TR2, MODULE, "tc_stop_receiver: waiting for stop");
    ed_sleep(0, 0);
  }
  return 0;
}

}  // extern "C"
