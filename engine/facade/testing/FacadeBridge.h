#pragma once
// The daemon bridge's callbacks for the facade's tests: trace lines, published event vectors
// (copied, as the publisher must) and request notifications, recorded under a mutex so that
// several threads may trace at once.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace facade_bridge {

struct Notification {
  void *resource;
  unsigned priority;
  unsigned orderId;
  std::string sourceId;
  unsigned what;
};

std::vector<std::string> traces();
std::vector<std::vector<unsigned char>> publishedEvents();
std::vector<Notification> notifications();
void reset();
// Waits until `count` trace lines equal to `line` were written; false after `bound`.
bool waitForTrace(const std::string &line, std::size_t count, std::chrono::milliseconds bound);
std::size_t countTrace(const std::string &line);

}  // namespace facade_bridge
