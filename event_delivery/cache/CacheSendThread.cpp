#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr const char *MODULE = "ed_cache_controller";
constexpr long FAILURE_PAUSE_MS = 250;
constexpr long IDLE_PAUSE_MS = 100;
constexpr long IDLE_TRACE_PASSES = 49;

// Takes the current event or packet, hands it to the process function and steps over it once
// it went out. Returns whether something was taken; rc is -1 when the send failed, and
// appendWaits tells whether an append waits for the wrap lock.
bool send_event_packet(cache_controller *controller, int size, bool single, int &rc, bool &appendWaits) {
  mok_handle *handle = controller->handle;
  event_cache *cache = &handle->cache;
  rc = 0;
  char *text = nullptr;
  int length = 0;
  takeLock(controller->lock);
  int got = single ? cache_get_curr_event(cache, &text, &length) : cache_get_curr_packet(cache, size, &text, &length);
  int committed = got && cc_commit_cache(controller, 1);
  em_put_function process = controller->process;
  releaseLock(controller->lock);
  if (!got) return false;
  if (!committed || !process) {
    doFree(text);
    return true;
  }
  int result = process(handle, text, length);
  doFree(text);
  ED_TRACE(ED_TR2, MODULE, "procesing event %ld bytes returnc=%ld", static_cast<long>(length),
           static_cast<long>(result));
  takeLock(controller->lock);
  if (result > 0) {
    controller->connectionAvailable = 1;
    ED_TRACE(ED_TR2, MODULE, "updating cache by [%d] %s", length, single ? "event" : "bytes");
    cache_step_file_s(cache, length);
    cache_sync(cache, 0);
    if (cache_is_empty(cache)) cache_truncate(cache);
  } else {
    controller->connectionAvailable = 0;
    rc = -1;
  }
  appendWaits = controller->wrap_waiters > 0;
  releaseLock(controller->lock);
  return true;
}

void *send_events_thread(void *argument) {
  auto *controller = static_cast<cache_controller *>(argument);
  takeLock(controller->lock);
  if (controller->state != CC_STOPPED) {
    releaseLock(controller->lock);
    ED_TRACE(ED_WNG, MODULE, "cache controller thread already running");
    return nullptr;
  }
  const int size = controller->handle->config->maxPacketSize;
  const long pause = 1000L * cc_flush_period(controller->handle->config->flush_rate);
  const long traceEvery = pause ? 5000 / (pause + 1) : 500000;
  ED_TRACE(ED_TR0, MODULE, "Starting cache controller thread. Periodicvalue=[%d] PacketSize=[%d]",
           static_cast<int>(pause), size);
  controller->state = CC_RUNNING;
  releaseLock(controller->lock);
  bool idle = false;
  long emptyPasses = 0, pass = 0, currentPause = pause;
  for (;;) {
    int rc;
    bool appendWaits = false;
    takeLock(controller->wrap_lock);
    bool taken = send_event_packet(controller, size, size == 0, rc, appendWaits);
    releaseLock(controller->wrap_lock);
    if (rc < 0) ed_sleep(0, FAILURE_PAUSE_MS);
    if (taken) {
      emptyPasses = 0;
      if (idle) {
        idle = false;
        currentPause = pause;
      }
    } else if (++emptyPasses == 2) {
      idle = true;
      currentPause = IDLE_PAUSE_MS;
    }
    long every = idle ? IDLE_TRACE_PASSES : traceEvery;
    if (every > 0 && ++pass % every == 0) ED_TRACE(ED_TR2, MODULE, "cache controller iteration [%d]", static_cast<int>(pass));
    // An idle pause ends early when an event arrives, so a quiet cache adds no delay to it.
    if (idle)
      waitCondition(controller->arrival, 0, currentPause * 1000);
    // Without a pause the pass only yields; while events are going out it goes on at once,
    // unless an append waits for the wrap lock: a yield per event would hand the processor
    // away for each one on a busy machine.
    else if (currentPause || !taken || appendWaits)
      ed_sleep(0, currentPause);
    takeLock(controller->lock);
    controller->state = idle ? CC_IDLE : CC_RUNNING;
    bool stop = controller->stop_request;
    releaseLock(controller->lock);
    if (stop) break;
  }
  ED_TRACE(ED_TR0, MODULE, "kill cache controller request granted");
  takeLock(controller->lock);
  controller->state = CC_STOPPED;
  controller->stop_request = 0;
  releaseLock(controller->lock);
  return nullptr;
}

}  // namespace

extern "C" int cc_start(cache_controller *controller) {
  if (!controller) return -1;
  if (runThread(send_events_thread, controller) != 0) {
    ED_TRACE(ED_ERR, MODULE, "polling thread creation failed() bufferd");
    return -1;
  }
  for (long waits = 0;; ++waits) {
    takeLock(controller->lock);
    int state = controller->state;
    releaseLock(controller->lock);
    if (state == CC_RUNNING || state == CC_IDLE) return 0;
    ED_TRACE(ED_TR2, MODULE, "waitcount..%ld...", waits);
    doSleepMs(100000);
  }
}
