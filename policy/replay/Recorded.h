#pragma once
// What the engine called back in the daemon during a policy test: every trace line, every
// published event vector (copied, as the publisher must) and every request notification,
// kept under a mutex, in order, until reset. The driver's callbacks (or the bridge's
// observer) add to it.
#include <cstdint>
#include <string>
#include <vector>

namespace bridge_replay {

struct RequestNotification {
  void *object = nullptr;  // the daemon object parsed from "config/pointer"
  unsigned priority = 0;
  unsigned orderId = 0;
  std::string source;
  unsigned what = 0;  // 0x20000000 added, 0x40000000 removed
};

namespace recorded {
std::vector<std::string> traces();
std::size_t traceCount();
// The lines from `first` on.
std::vector<std::string> tracesFrom(std::size_t first);
std::vector<std::vector<unsigned char>> events();
std::vector<RequestNotification> notifications();
void reset();

void addTrace(const char *text);
// The data vector's bytes, as long as its prefix says.
void addEvent(const void *dataVector);
void addNotification(RequestNotification notification);
}  // namespace recorded

}  // namespace bridge_replay
