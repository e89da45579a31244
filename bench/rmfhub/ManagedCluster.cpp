/*
 * Brings up a three-node home and holds the constructor until dorvd's log shows three "serves
 * Rmf.Sample" entries, rereading the log after each notification or one-second wait.
 */
#include "bench/rmfhub/ManagedCluster.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/hubclient/HubProtocol.h"

namespace rmfhub_bench {

ManagedCluster::ManagedCluster()
    : home_(3, std::string("* rm ") + RMF_TEST_MANAGER_PROGRAM + " --master node1\n") {
  // Watching starts before the first count, so an entry logged between a count and the wait can
  // still wake the loop.
  home_.control().request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_WATCH_LOG, "");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (served() < 3) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the resource managers did not start");
    home_.control().nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::seconds(1));
  }
}

size_t ManagedCluster::served() {
  std::ifstream in(home_.home() + "/dorvd.log");
  std::stringstream log;
  log << in.rdbuf();
  std::string text = log.str();
  size_t count = 0;
  for (size_t at = text.find("serves Rmf.Sample"); at != std::string::npos; at = text.find("serves Rmf.Sample", at + 1))
    ++count;
  return count;
}

}  // namespace rmfhub_bench
