/*
 * Holds one process-wide factory and makes client transports from the one currently installed.
 */
#include "platform/gs/GsTransport.h"

#include <mutex>
#include <utility>

namespace dorv_gs {

namespace {
std::mutex factoryMutex;  // guards factory
TransportFactory factory;
}  // namespace

void setTransportFactory(TransportFactory newFactory) {
  std::lock_guard lock(factoryMutex);
  factory = std::move(newFactory);
}

std::unique_ptr<ClientTransport> makeTransport() {
  TransportFactory current;
  {
    std::lock_guard lock(factoryMutex);
    // Copied so the factory runs unlocked and may itself call setTransportFactory without
    // deadlock.
    current = factory;
  }
  return current ? current() : nullptr;
}

}  // namespace dorv_gs
