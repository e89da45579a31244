// Resource-group defines through WQT on a three-node cluster of VEK.Ombreld, sent to the
// master's node: one define from request to answer (each one replicated update of the
// cluster), as a median, and the defines one client completes a second; then a replacement
// of the whole configuration with its defines in the mode and its end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/BenchHome.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/wqt/RMACResponses.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtHubTransport.h"

namespace {

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The cluster once every node's daemon serves the class, with a session on the master's node.
class GroupCluster {
 public:
  GroupCluster() : home_(3, std::string("* VEK.Ombreld ") + OMBRELD_PROGRAM + "\n") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string master;
    while ((master = masterNode()).empty() || served() < 3) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the daemons did not settle");
      home_.control().nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::milliseconds(50));
    }
    session_ = std::make_unique<RMACSessionV1>(
        std::make_unique<dorv_wqt::WqtHubTransport>(home_.connect("bench-define", master)));
  }

  // QelReplaceConfig with this Action (1 begin, 2 end); false when the daemon refused it.
  bool replace(uint32_t action) {
    RMACInvokeClassActionRequestV1 request("VEK.TOLVAControl", "QelReplaceConfig", 0, 0, 2, ZV_CHAR_PTR, "bench",
                                           ZV_UINT32, action);
    RMACClassActionResponseV1 response;
    return session_->submitRequest(&request, &response) == 0 && response.getResp() != nullptr &&
           response.getResp()->mc_error.mc_errnum == 0;
  }

  // Defines a group of a new name; false when the daemon refused it.
  bool define() {
    std::string name = "rg" + std::to_string(next_++);
    dorv_wqt::WqtValue value = dorv_wqt::WqtValue::of_text(name);
    mc_attribute_t attr{const_cast<char *>("Name"), -1, value.type(), value.value()};
    RMACDefineResourceRequestV1 request("VEK.ResourceGroup", &attr, 1, 0);
    RMACDefineResourceResponseV1 response;
    return session_->submitRequest(&request, &response) == 0 && response.getResp() != nullptr &&
           response.getResp()->mc_error.mc_errnum == 0;
  }

 private:
  size_t served() {
    const std::string log = readAll(home_.home() + "/dorvd.log");
    size_t count = 0;
    for (size_t at = log.find("serves VEK.ResourceGroup"); at != std::string::npos;
         at = log.find("serves VEK.ResourceGroup", at + 1))
      ++count;
    return count;
  }
  // The master as node1's daemon names it once it is in the configuration, else "".
  std::string masterNode() {
    std::string text;
    try {
      dorv_hub::Reply reply = home_.control().request(
          dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_DAEMON_REQUEST,
          dorv_hub::WireWriter().str("node1").str("VEK.Ombreld").u8(dorv_hub::REQUEST_STATUS).u16(0).u16(0).u16(0).str("").take());
      for (const std::string &piece : reply.pieces) text += piece;
    } catch (const std::exception &) {
      return "";
    }
    const std::string label = "Master Node Name     : ";
    const size_t at = text.find(label);
    if (at == std::string::npos || text.find("In Config State      : TRUE") == std::string::npos) return "";
    const std::string master = text.substr(at + label.size(), text.find(' ', at + label.size()) - at - label.size());
    return master.rfind("node", 0) == 0 ? master : "";
  }

  bench_common::BenchHome home_;
  std::unique_ptr<RMACSessionV1> session_;
  size_t next_ = 0;
};

GroupCluster &cluster() {
  static GroupCluster shared;
  return shared;
}

void BM_GroupDefineThroughWqt(benchmark::State &state) {
  GroupCluster &c = cluster();
  std::vector<double> ms;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!c.define()) {
      state.SkipWithError("a define was refused");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (ms.empty()) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["defines_per_s"] = static_cast<double>(ms.size()) / seconds;
}
BENCHMARK(BM_GroupDefineThroughWqt)->Unit(benchmark::kMillisecond)->Iterations(200);

// A replacement of the configuration with 1,000 groups: each define in the mode (nothing
// replicated per define) as a median, and the end, which deletes the old groups and commits
// the new ones on the three nodes in one update. Last: the master's daemon ends after it.
void BM_ReplacementOfTheConfiguration(benchmark::State &state) {
  GroupCluster &c = cluster();
  constexpr int GROUPS = 1000;
  for (auto _ : state) {
    if (!c.replace(1)) {
      state.SkipWithError("the begin was refused");
      break;
    }
    std::vector<double> ms;
    for (int i = 0; i < GROUPS; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!c.define()) {
        state.SkipWithError("a define in the mode was refused");
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const auto start = std::chrono::steady_clock::now();
    if (!c.replace(2)) {
      state.SkipWithError("the end was refused");
      break;
    }
    state.counters["end_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
    state.counters["define_median_ms"] = ms[ms.size() / 2];
  }
}
BENCHMARK(BM_ReplacementOfTheConfiguration)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
