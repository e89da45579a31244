// The service-IP class in process, in a network namespace of the program's own: the interface
// check of a node with 256 service IPs online on 256 aliases of one interface (the list read
// and applied to every one), and an online and offline of one service IP with its two ARP
// requests. Needs the right to make a network namespace (root); skipped otherwise.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Tessik/daemon/TessikRmcp.h"
#include "Tessik/serviceip/ServiceIPClassDef.h"
#include "Tessik/serviceip/ServiceIPRccp.h"
#include "Tessik/serviceip/ServiceIPRcp.h"
#include "Tessik/serviceip/testing/TestInterfaces.h"
#include "platform/base/States.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/hubnet/testing/PrivateNetwork.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMAnswer.h"

namespace {

using namespace vek_tessik;

// Initialised before main, so both benchmarks find the process already in its own namespace; each
// tests entered first and skips with the text of why.
const dorv_net_test::PrivateNetwork kNetwork = dorv_net_test::enterPrivateNetwork();
constexpr uint64_t NODE = 1;

// The manager of a cluster of one node, on a registry of its own, with the class's
// coordination over in-process group services.
class Manager {
 public:
  // The name gives each benchmark its own registry file, and a file left by an earlier run is
  // deleted before anything can read it. Node info and group services are set before verUpd_ is
  // built on the controller of rmcp_, and the callback thread starts last, after the wait for the
  // join and the first getRccp.
  explicit Manager(const char *name)
      : file_((std::filesystem::temp_directory_path() / (std::string("serviceip_bench_") + name + ".db")).string()) {
    std::filesystem::remove(file_);
    fillSupportingClassesDefault();
    dorv_rmf2v::RMNodeInfo info;
    info.nodeId = NODE;
    info.nodeNumber = 1;
    info.clusterName = "bench";
    info.registryFile = file_;
    rmcp_.setNodeInfo(info);
    rmcp_.setGroupServices(services_.connect(1));
    rmcp_.connectSubsystems(nullptr);
    verUpd_ = std::make_unique<dorv_rmf2v::RMAgVerUpd>(ServiceIPClassObjects, 1, 1, &rmcp_, "bench",
                                                       rmcp_.getController(), SERVICE_IP_CLASS_NAME, 1, "-IP");
    verUpd_->start(-1);
    verUpd_->waitJoined(std::chrono::seconds(10));
    rmcp_.getRccp(SERVICE_IP_CLASS_NAME);
    rmcp_.startCallbackThread();
  }
  // The cleanup of rmcp_ comes first, while verUpd_, which was given its address and its
  // controller, still exists.
  ~Manager() {
    rmcp_.cleanup();
    verUpd_.reset();
    std::filesystem::remove(file_);
  }
  // Takes the request by value, so a caller can send the same one repeatedly and className is set
  // on the copy alone. Blocks until the collector is complete, then returns the first answer, or a
  // default one if there are none.
  dorv_rmf2v::RMAnswer run(dorv_rmf2v::RMRequest r) {
    r.className = SERVICE_IP_CLASS_NAME;
    auto collector = std::make_shared<dorv_rmf2v::RMReplyCollector>();
    rmcp_.submit(std::move(r), collector);
    collector->waitComplete();
    std::vector<dorv_rmf2v::RMAnswer> answers = collector->answers();
    return answers.empty() ? dorv_rmf2v::RMAnswer() : std::move(answers.front());
  }
  // The address serves as both name and IP address. The value points into the caller's string,
  // which stays alive throughout because run returns only after the request is complete.
  zv_resource_handle_t define(const std::string &address) {
    dorv_rmf2v::RMRequest r;
    r.kind = dorv_rmf2v::RMRequestKind::DefineResource;
    zv_value_t text{};
    text.text = const_cast<char *>(address.c_str());
    r.values.add(SA_NAME, ZV_CHAR_PTR, text);
    r.values.add(SA_IP_ADDRESS, ZV_CHAR_PTR, text);
    r.values.add(SA_RESOURCE_TYPE, ZV_UINT32, zv_value_t{});  // fixed
    rm_attribute_value_t nodes{SA_NODE_IDS, ZV_UINT64_ARRAY, {}};
    nodes.value.array = cu_new_array_1(1);
    nodes.value.array->elements[0].u64 = NODE;
    r.values.adopt(nodes);
    return run(std::move(r)).handle;
  }
  ServiceIPRccp &rccp() { return *static_cast<ServiceIPRccp *>(rmcp_.getRccp(SERVICE_IP_CLASS_NAME)); }

 private:
  // Members are destroyed in reverse order, so services_ outlives rmcp_, which holds a connection
  // made from it.
  std::string file_;
  dorv_gs::LocalGroupServices services_;
  TessikRmcp rmcp_;
  std::unique_ptr<dorv_rmf2v::RMAgVerUpd> verUpd_;
};

void BM_CheckOf256AliasesApplied(benchmark::State &state) {
  if (!kNetwork.entered) return state.SkipWithError(kNetwork.why.c_str());
  serviceip_test::TestInterfaces interfaces;
  interfaces.addPair("a0", "b0", "10.30.0.1/16");
  Manager manager("check");
  for (int n = 0; n < 256; ++n) {
    const std::string address = "10.30.1." + std::to_string(n);
    interfaces.addAddress("a0", address + "/16", "a0:" + std::to_string(n));
    manager.define(address);
  }
  for (auto _ : state) manager.rccp().doNetIfCheck(true);
  size_t online = 0;
  // Counted after the timed loop, so the proof that the checks took effect costs no measured time;
  // any count but 256 turns the result into an error. The lambda captures nothing and reaches the
  // total through the void pointer.
  manager.rccp().enumerateRcps(
      [](dorv_rmf2v::RMRcp *rcp, void *count) {
        *static_cast<size_t *>(count) += static_cast<ServiceIPRcp *>(rcp)->getOpState() == WQT_OPSTATE_ONLINE;
        return 1;
      },
      &online);
  if (online != 256) state.SkipWithError("the check did not find every service IP online");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckOf256AliasesApplied)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_OnlineAndOfflineWithArp(benchmark::State &state) {
  if (!kNetwork.entered) return state.SkipWithError(kNetwork.why.c_str());
  serviceip_test::TestInterfaces interfaces;
  interfaces.addPair("a0", "b0", "10.30.0.1/24");
  interfaces.addPair("a1", "b1", "10.40.0.1/24");
  Manager manager("online");
  dorv_rmf2v::RMRequest online;
  online.kind = dorv_rmf2v::RMRequestKind::Online;
  online.handles = {manager.define("10.30.0.9")};
  dorv_rmf2v::RMRequest offline = online;
  offline.kind = dorv_rmf2v::RMRequestKind::Offline;
  // One iteration is an online followed by an offline, so the next one starts from an offline
  // resource again; the pair counts as one item.
  for (auto _ : state) {
    for (const dorv_rmf2v::RMRequest *r : {&online, &offline}) {
      dorv_rmf2v::RMAnswer a = manager.run(*r);
      if (a.error) return state.SkipWithError(cu_get_errmsg_1(a.error.get()));
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because run sleeps in waitComplete, which the CPU time of this thread
// would not include.
BENCHMARK(BM_OnlineAndOfflineWithArp)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
