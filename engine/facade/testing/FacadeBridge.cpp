/*
 * Keeps one process-wide record of what the engine reports: the global callbacks at the end append
 * to it, and the functions in facade_bridge return copies or counts of it. The record outlives a
 * test, so reset has to run before each one or old lines would be counted again. Only a new trace
 * line wakes waitForTrace; events and notifications are stored without a signal.
 */
#include "engine/facade/testing/FacadeBridge.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "engine/language/DataVectorFormat.h"
#include "engine/model/ZelBridgeCallbacks.h"

namespace facade_bridge {
namespace {

struct Recorded {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> traces;
  std::vector<std::vector<unsigned char>> events;
  std::vector<Notification> notifications;
};

Recorded &recorded() {
  static Recorded r;
  return r;
}

}  // namespace

std::vector<std::string> traces() {
  std::lock_guard<std::mutex> lock(recorded().mutex);
  return recorded().traces;
}

std::vector<std::vector<unsigned char>> publishedEvents() {
  std::lock_guard<std::mutex> lock(recorded().mutex);
  return recorded().events;
}

std::vector<Notification> notifications() {
  std::lock_guard<std::mutex> lock(recorded().mutex);
  return recorded().notifications;
}

void reset() {
  std::lock_guard<std::mutex> lock(recorded().mutex);
  recorded().traces.clear();
  recorded().events.clear();
  recorded().notifications.clear();
}

std::size_t countTrace(const std::string &line) {
  std::lock_guard<std::mutex> lock(recorded().mutex);
  return static_cast<std::size_t>(std::count(recorded().traces.begin(), recorded().traces.end(), line));
}

bool waitForTrace(const std::string &line, std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(recorded().mutex);
  // The predicate counts the equal lines since the last reset and runs before the first sleep, so
  // a line traced before this call satisfies it at once.
  return recorded().changed.wait_for(lock, bound, [&] {
    return static_cast<std::size_t>(std::count(recorded().traces.begin(), recorded().traces.end(), line)) >= count;
  });
}

}  // namespace facade_bridge

void tolva_daemon_karve_trace(IString *, const char *text) {
  auto &r = facade_bridge::recorded();
  {
    // The block gives the mutex back before the notify, so that a woken waiter can take it
    // straight away.
    std::lock_guard<std::mutex> lock(r.mutex);
    r.traces.emplace_back(text);
  }
  r.changed.notify_all();
}

void publish_events(void *dataVector) {
  const auto *bytes = static_cast<const unsigned char *>(dataVector);
  ZelDataVector::Word length;
  // The vector states its own total length, prefix included; memcpy reads it without needing
  // alignment.
  std::memcpy(&length, bytes + ZelDataVector::cv_prefixTotalLengthOffset, sizeof length);
  std::lock_guard<std::mutex> lock(facade_bridge::recorded().mutex);
  facade_bridge::recorded().events.emplace_back(bytes, bytes + length);
}

void TOLVA_notifyNewRequest(void *resource, unsigned priority, unsigned orderId, const char *sourceId,
                            unsigned what) {
  std::lock_guard<std::mutex> lock(facade_bridge::recorded().mutex);
  facade_bridge::recorded().notifications.push_back({resource, priority, orderId, sourceId, what});
}
