/*
 * Creates a home below a fresh temporary directory, starts dorvd there and keeps a control
 * connection, over which the destructor requests the shutdown and waits for the disconnect before
 * it deletes the directory.
 */
#include "bench/common/BenchHome.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/cli/ClusterHome.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubconfig/ClusterConfig.h"

namespace bench_common {

BenchHome::BenchHome(unsigned nodes, const std::string &daemons) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/vek-bench-XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  dir_ = dir;
  home_ = dir_ + "/home";
  std::optional<std::string> daemonsFile;
  if (!daemons.empty()) {
    daemonsFile = dir_ + "/daemons.conf";
    std::ofstream(*daemonsFile) << daemons;
  }
  dorv_cli::ClusterHome home(home_);
  home.create(dorv_hub::makeClusterConfig("bench", nodes, ""), daemonsFile);
  home.startDorvd(DORVD_PROGRAM);
  control_ = home.connect("node1");
}

BenchHome::~BenchHome() {
  try {
    control_->request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_SHUTDOWN, "", std::chrono::minutes(1));
    while (control_->connected()) control_->nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::seconds(10));
  } catch (const std::exception &) {
  }
  // The connection goes before the directory that holds its socket.
  control_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace bench_common
