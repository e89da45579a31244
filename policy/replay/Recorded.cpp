/*
 * Collects trace lines, event vectors and request notifications in one store for the whole
 * process. Writers append and readers take copies under a single mutex, so a returned list is
 * unaffected by later additions or a reset. Trace positions count from the last reset and lose
 * their meaning after the next one.
 */
#include "policy/replay/Recorded.h"

#include <cstring>
#include <mutex>

#include "engine/language/DataVectorFormat.h"

namespace bridge_replay::recorded {
namespace {

struct Store {
  std::mutex mutex;
  std::vector<std::string> traces;
  std::vector<std::vector<unsigned char>> events;
  std::vector<RequestNotification> notifications;
};

Store &store() {
  // Built on first use, so recording works even during the initialisation of other static objects.
  static Store s;
  return s;
}

}  // namespace

// Takes no lock itself, because tracesFrom locks the same non-recursive mutex.
std::vector<std::string> traces() { return tracesFrom(0); }

std::size_t traceCount() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().traces.size();
}

std::vector<std::string> tracesFrom(std::size_t first) {
  std::lock_guard<std::mutex> lock(store().mutex);
  if (first >= store().traces.size()) return {};
  return {store().traces.begin() + static_cast<std::ptrdiff_t>(first), store().traces.end()};
}

std::vector<std::vector<unsigned char>> events() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().events;
}

std::vector<RequestNotification> notifications() {
  std::lock_guard<std::mutex> lock(store().mutex);
  return store().notifications;
}

void reset() {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().traces.clear();
  store().events.clear();
  store().notifications.clear();
}

void addTrace(const char *text) {
  std::lock_guard<std::mutex> lock(store().mutex);
  // A null text is stored as an empty line, so it still counts as a trace.
  store().traces.emplace_back(text != nullptr ? text : "");
}

void addEvent(const void *dataVector) {
  const auto *bytes = static_cast<const unsigned char *>(dataVector);
  ZelDataVector::Word length;
  // The length is copied out bytewise, which needs no alignment of the vector. It counts from the
  // vector's first byte, and that many bytes must be readable.
  std::memcpy(&length, bytes + ZelDataVector::cv_prefixTotalLengthOffset, sizeof length);
  std::lock_guard<std::mutex> lock(store().mutex);
  store().events.emplace_back(bytes, bytes + length);
}

void addNotification(RequestNotification notification) {
  std::lock_guard<std::mutex> lock(store().mutex);
  store().notifications.push_back(std::move(notification));
}

}  // namespace bridge_replay::recorded

