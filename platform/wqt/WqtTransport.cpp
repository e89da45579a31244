/*
 * Holds the process-wide transport factory, which can be replaced while sessions are being made.
 */
#include "platform/wqt/WqtTransport.h"

#include <mutex>
#include <utility>

namespace dorv_wqt {
namespace {
std::mutex factoryLock;  // guards `factory`
WqtTransportFactory factory;
}  // namespace

void installWqtTransportFactory(WqtTransportFactory f) {
  std::lock_guard<std::mutex> lock(factoryLock);
  factory = std::move(f);
}

std::unique_ptr<WqtTransport> makeWqtTransport(const std::string &host, uint32_t options) {
  WqtTransportFactory f;
  {
    std::lock_guard<std::mutex> lock(factoryLock);
    // Copied so the call below runs unlocked and a slow connect does not block others.
    f = factory;
  }
  return f ? f(host, options) : nullptr;
}

}  // namespace dorv_wqt
