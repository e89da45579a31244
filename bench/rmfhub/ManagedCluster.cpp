#include "bench/rmfhub/ManagedCluster.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/cli/ClusterHome.h"
#include "platform/hub/client/HubProtocol.h"
#include "platform/hub/server/ClusterConfig.h"

namespace rmfhub_bench {

ManagedCluster::ManagedCluster() {
  char dir[] = "/tmp/rmfhub-bench-XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  dir_ = dir;
  std::string daemons = dir_ + "/daemons.conf";
  std::ofstream(daemons) << "* rm " << RMF_TEST_MANAGER_PROGRAM << " --master node1\n";
  dorv_cli::ClusterHome home(dir_ + "/home");
  home.create(dorv_hub::makeClusterConfig("bench", 3, ""), daemons);
  home.startDorvd(DORVD_PROGRAM);
  control_ = home.connect("node1");
  control_->request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_WATCH_LOG, "");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (served() < 3) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the resource managers did not start");
    control_->nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::seconds(1));
  }
}

ManagedCluster::~ManagedCluster() {
  try {
    control_->request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_SHUTDOWN, "", std::chrono::minutes(1));
    while (control_->connected()) control_->nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::seconds(10));
  } catch (const std::exception &) {
  }
  control_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<dorv_hub::HubClient> ManagedCluster::connect(const std::string &program, const std::string &node) {
  return dorv_hub::HubClient::connectAsClient(socketPath(), node, program);
}

size_t ManagedCluster::served() {
  std::ifstream in(dir_ + "/home/dorvd.log");
  std::stringstream log;
  log << in.rdbuf();
  std::string text = log.str();
  size_t count = 0;
  for (size_t at = text.find("serves Rmf.Sample"); at != std::string::npos; at = text.find("serves Rmf.Sample", at + 1))
    ++count;
  return count;
}

}  // namespace rmfhub_bench
