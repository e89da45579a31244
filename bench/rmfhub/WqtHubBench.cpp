// WQT through dorvd on three nodes running the test resource manager, 1,000 resources of
// its class: the delivery of one state change to three sessions registered by selection
// over all of them, sustained event delivery, and a command group of 10,000 onlines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bench/rmfhub/ManagedCluster.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/rmf/testing/SampleClass.h"
#include "platform/wqt/RMACCommandGroupV1.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

constexpr size_t kResources = 1000;
constexpr size_t kSessions = 3;

// Counts the change events (flags 0) of a registration.
class ChangeCounter : public RMACEventCallbackV1 {
 public:
  int handleCallback(RMACResponseBaseV1 *response) override {
    const mc_event_2_t *e = static_cast<RMACEventResponseV1 *>(response)->getEvent();
    if (e && e->mc_event_flags == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++changes_;
      changed_.notify_all();
    }
    return 0;
  }
  bool waitFor(size_t changes) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return changes_ >= changes; });
  }
  size_t changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t changes_ = 0;
};

std::unique_ptr<RMACSessionV1> sessionOn(rmfhub_bench::ManagedCluster &cluster, const std::string &node,
                                         const std::string &program) {
  auto session = std::make_unique<RMACSessionV1>(
      std::make_unique<dorv_wqt::WqtHubTransport>(cluster.connect(program, node)));
  session->startDispatchThread();
  return session;
}

// The cluster with its resources, the three watching sessions and the driving session.
class Watched {
 public:
  Watched() {
    auto hub = cluster_.connect("bench-define");
    dorv_rmf2v::RMHubRequester requester(*hub);
    for (size_t i = 0; i < kResources; ++i) {
      std::string name = "r" + std::to_string(i);
      std::vector<dorv_rmf2v::RMAnswer> a = requester.send("node1", rmf_test::defineRequest(name.c_str()));
      if (a.size() != 1 || a[0].errorId() != 0) throw std::runtime_error("define failed");
      handles_.push_back(a[0].handle);
      online_.push_back(false);
    }
    for (size_t s = 0; s < kSessions; ++s) {
      watchers_.push_back(sessionOn(cluster_, "node" + std::to_string(s + 1), "bench-watch"));
      RMACEventRegSelectRequestV1 reg(0, "Rmf.Sample", "", nullptr, 0, "OpState != OpState@P", nullptr, &counters_[s]);
      RMACRegistrationResponseV1 registered;
      if (watchers_.back()->submitRequest(&reg, &registered) != 0) throw std::runtime_error("registration failed");
    }
    driver_ = sessionOn(cluster_, "node1", "bench-drive");
  }

  // Sends an online or offline of each resource in [first, first + count) as one command
  // group and waits for its completion.
  void toggle(size_t first, size_t count) {
    auto group = std::make_unique<RMACCommandGroupV1>(driver_.get(), MC_CMD_GRP_OPTS_NONE);
    std::vector<std::unique_ptr<RMACResponseBaseV1>> responses;
    char *node1 = const_cast<char *>("node1");
    for (size_t k = 0; k < count; ++k) {
      const size_t i = (first + k) % kResources;
      if (online_[i]) {
        RMACOfflineRequestV1 offline(handles_[i], 0, nullptr);
        responses.push_back(std::make_unique<RMACOfflineResponseV1>());
        driver_->submitRequest(group->getIndex(), &offline, responses.back().get());
      } else {
        RMACOnlineRequestV1 online(handles_[i], &node1, 1, nullptr);
        responses.push_back(std::make_unique<RMACOnlineResponseV1>());
        driver_->submitRequest(group->getIndex(), &online, responses.back().get());
      }
      online_[i] = !online_[i];
    }
    wqt_test::GroupCompletion completion;
    driver_->sendCommandGroup(group->getIndex(), &completion);
    if (!completion.wait()) throw std::runtime_error("the command group did not complete");
  }
  // Waits until every watcher has seen `changes` change events in all.
  bool waitChanges(size_t changes) {
    for (ChangeCounter &c : counters_) {
      if (!c.waitFor(changes)) return false;
    }
    return true;
  }
  size_t changesSeen() { return counters_[0].changes(); }

 private:
  rmfhub_bench::ManagedCluster cluster_;
  std::vector<zv_resource_handle_t> handles_;
  std::vector<bool> online_;
  ChangeCounter counters_[kSessions];
  std::vector<std::unique_ptr<RMACSessionV1>> watchers_;
  std::unique_ptr<RMACSessionV1> driver_;
};

Watched &watched() {
  static Watched shared;
  return shared;
}

// One online or offline: from the order to its event at all three sessions.
void BM_EventFanOutOfOneChange(benchmark::State &state) {
  Watched &w = watched();
  size_t next = 0;
  for (auto _ : state) {
    const size_t seen = w.changesSeen();
    const auto start = std::chrono::steady_clock::now();
    w.toggle(next++, 1);
    if (!w.waitChanges(seen + 1)) {
      state.SkipWithError("events missing");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_EventFanOutOfOneChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// 1,000 changes per iteration, each delivered to three sessions: events per second.
void BM_SustainedEvents(benchmark::State &state) {
  Watched &w = watched();
  size_t next = 0;
  for (auto _ : state) {
    const size_t seen = w.changesSeen();
    w.toggle(next, kResources);
    next += kResources;
    if (!w.waitChanges(seen + kResources)) {
      state.SkipWithError("events missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kResources * kSessions);
}
BENCHMARK(BM_SustainedEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// A command group of 10,000 onlines and offlines: time to the group's completion.
void BM_CommandGroupOf10000(benchmark::State &state) {
  Watched &w = watched();
  size_t next = 0;
  for (auto _ : state) {
    w.toggle(next, 10000);
    next += 10000;
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CommandGroupOf10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
