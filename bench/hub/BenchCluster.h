#pragma once
// A simulated cluster for the hub benchmarks: a temporary home with n nodes and no
// daemons, served by dorvd, with group members as client connections of this process.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchHome.h"
#include "platform/gs/GsTransport.h"
#include "platform/hubclient/HubClient.h"

namespace hub_bench {

class BenchCluster {
 public:
  explicit BenchCluster(unsigned nodes) : home_(nodes, "") {}
  std::string socketPath() const { return home_.socketPath(); }
  dorv_hub::HubClient &control() { return home_.control(); }
  void control(uint32_t type, const std::string &node);

 private:
  bench_common::BenchHome home_;
};

// One provider of the group "Bench" on a node. Votes CONTINUE in the first phase of a
// protocol whose message starts with "2phase", APPROVE otherwise; notes every approved
// protocol for the waiting thread.
class BenchMember {
 public:
  BenchMember(const std::string &socketPath, const std::string &node, uint16_t nodeNumber);
  ~BenchMember();
  int32_t send(const std::string &message, bool onePhase);
  // Waits until `count` approvals (of any protocol) arrived since the last take, or a failure
  // leave when `failureLeave` is set; false after the bound.
  bool waitApprovals(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
  bool waitFailureLeave(std::chrono::milliseconds bound = std::chrono::seconds(10));
  bool waitMembers(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  void receive();
  std::unique_ptr<dorv_gs::ClientTransport> transport_;
  std::mutex mutex_;  // guards the counters below
  std::condition_variable changed_;
  size_t approvals_ = 0;
  size_t failureLeaves_ = 0;
  size_t members_ = 0;
  bool twoPhase_ = false;
  std::thread receiver_;
};

}  // namespace hub_bench
