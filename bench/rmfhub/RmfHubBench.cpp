// Requests per second through dorvd to the test resource manager of the cluster scenarios
// on a three-node cluster: defines on the master node, defines on another node that the
// class redirects to the master, and attribute reads; one client, and several at once on
// connections of their own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/cli/ClusterHome.h"
#include "platform/hub/client/HubProtocol.h"
#include "platform/hub/server/ClusterConfig.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/rmf/tests/SampleClass.h"

namespace {

using namespace dorv_rmf2v;

// A cluster home whose three nodes run the test resource manager, defines going to node1.
class ManagedCluster {
 public:
  ManagedCluster() {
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
  ~ManagedCluster() {
    try {
      control_->request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_SHUTDOWN, "", std::chrono::minutes(1));
      while (control_->connected()) control_->nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::seconds(10));
    } catch (const std::exception &) {
    }
    control_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::unique_ptr<dorv_hub::HubClient> connect(const std::string &program) {
    return dorv_hub::HubClient::connectAsClient(dir_ + "/home/dorvd.sock", "node1", program);
  }

 private:
  size_t served() {
    std::ifstream in(dir_ + "/home/dorvd.log");
    std::stringstream log;
    log << in.rdbuf();
    std::string text = log.str();
    size_t count = 0;
    for (size_t at = text.find("serves Rmf.Sample"); at != std::string::npos; at = text.find("serves Rmf.Sample", at + 1))
      ++count;
    return count;
  }
  std::string dir_;
  std::unique_ptr<dorv_hub::HubClient> control_;
};

// One cluster for every benchmark of the program; each client thread has its connection.
ManagedCluster &cluster() {
  static ManagedCluster shared;
  return shared;
}

bool answered(const std::vector<RMAnswer> &answers) { return answers.size() == 1 && answers[0].errorId() == 0; }

void defineRequests(benchmark::State &state, const char *node) {
  std::unique_ptr<dorv_hub::HubClient> hub = cluster().connect("bench" + std::to_string(state.thread_index()));
  RMHubRequester requester(*hub);
  int n = 0;
  std::string prefix = std::string(node) + "_" + std::to_string(state.thread_index()) + "_";
  for (auto _ : state) {
    std::string name = prefix + std::to_string(n++);
    if (!answered(requester.send(node, rmf_test::defineRequest(name.c_str())))) {
      state.SkipWithError("define failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DefineOnMaster(benchmark::State &state) { defineRequests(state, "node1"); }
BENCHMARK(BM_DefineOnMaster)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_DefineRedirected(benchmark::State &state) { defineRequests(state, "node2"); }
BENCHMARK(BM_DefineRedirected)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_QueryAttributes(benchmark::State &state) {
  static std::mutex mutex;
  static zv_resource_handle_t handle;
  static bool defined = false;
  std::unique_ptr<dorv_hub::HubClient> hub = cluster().connect("query" + std::to_string(state.thread_index()));
  RMHubRequester requester(*hub);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!defined) {
      std::vector<RMAnswer> a = requester.send("node1", rmf_test::defineRequest("queried", 5));
      if (!answered(a)) throw std::runtime_error("define failed");
      handle = a[0].handle;
      defined = true;
    }
  }
  RMRequest get = rmf_test::resourceRequest(RMRequestKind::GetAttributeValues, handle);
  get.ids = {rmf_test::kName, rmf_test::kSize};
  for (auto _ : state) {
    if (requester.send("node1", get).size() != 2) {
      state.SkipWithError("query failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryAttributes)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace
