#pragma once
// Where the built-in module writes its lines: the cluster's event log, as notes of the
// daemon's node through a client connection to dorvd; outside a simulated cluster (no hub
// in the environment), a file in the daemon's log folder.
#include <memory>
#include <string>

namespace dorv_hub {
class HubClient;
}

namespace wqt_publisher {

class WqtEventLog {
 public:
  // The log of this process's environment; null when it cannot be reached.
  static std::unique_ptr<WqtEventLog> open();
  ~WqtEventLog();
  WqtEventLog(const WqtEventLog &) = delete;
  WqtEventLog &operator=(const WqtEventLog &) = delete;

  // False when the line could not be written (after one new connection to the hub).
  bool write(const std::string &line);

  // The file used outside a simulated cluster.
  static std::string filePath();

 private:
  WqtEventLog() = default;
  bool connect();

  std::string socket_, node_, program_;
  std::unique_ptr<dorv_hub::HubClient> hub_;
  int fd_ = -1;
};

}  // namespace wqt_publisher
