#pragma once
// A cluster home for the benchmarks through dorvd, in a temporary directory: created and
// started with its daemons (none for an empty text), shut down and removed at the end.
#include <memory>
#include <string>

#include "platform/hubclient/HubClient.h"

namespace bench_common {

class BenchHome {
 public:
  BenchHome(unsigned nodes, const std::string &daemons);
  ~BenchHome();
  BenchHome(const BenchHome &) = delete;
  BenchHome &operator=(const BenchHome &) = delete;

  std::string socketPath() const { return home_ + "/dorvd.sock"; }
  const std::string &home() const { return home_; }
  // dorvd's control connection, as a client of node1.
  dorv_hub::HubClient &control() { return *control_; }
  std::unique_ptr<dorv_hub::HubClient> connect(const std::string &program, const std::string &node) const {
    return dorv_hub::HubClient::connectAsClient(socketPath(), node, program);
  }

 private:
  std::string dir_, home_;
  std::unique_ptr<dorv_hub::HubClient> control_;
};

}  // namespace bench_common
