// The event-console module: rows through the agent, the filter and the module streaming to
// a program that drains its pipe; and the whole chain, from TolvaPublisher::publish through
// the module, extpublisher, its file cache and a connection-oriented socket to the test
// console.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/common/LineCounter.h"
#include "bench/publisher/AgentRun.h"
#include "event/publisher/PublisherSupport.h"
#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"
#include "event_delivery/testing/ConsoleProcess.h"
#include "platform/base/CTraceManager.h"

namespace {

namespace fs = std::filesystem;
using pub_testing::EventRow;

// A node root with extpublisher, the code-set tables and a silent publisher trace.
struct ChainNode {
  ChainNode() {
    root = fs::temp_directory_path() / ("pubchain_" + std::to_string(::getpid()));
    fs::create_directories(root / "usr/sbin/dorv/bin");
    fs::create_directories(root / "etc/Ostrel/mok");
    fs::create_symlink(EXTPUBLISHER, root / "usr/sbin/dorv/bin/extpublisher");
    fs::create_symlink("/bin/cat", root / "usr/sbin/dorv/bin/drain");
    std::ofstream(root / "etc/Ostrel/mok/drain.conf") << "drain\n";
    ::setenv("DORV_NODE_ROOT", root.c_str(), 1);
    ::setenv("ORSDIR", ED_BENCH_ORSDIR, 1);
    ::setenv("ORS_CODESET", "ISO8859-1", 1);
    static const dorv_base::TraceCategory categories[] = {{0, "Errors"}, {1, "Info"}};
    PublisherHost host;
    host.trace = dorv_base::CTraceManager::newComponent("_QWM", categories, 2);
    host.sysMsgLogging = [] { return false; };
    publisher_setHost(host);
  }
  ~ChainNode() { fs::remove_all(root); }
  void modules(const std::string &text) { std::ofstream(root / "etc/Ostrel/mok/qelPublisher.conf") << text; }
  fs::path root;
};

ChainNode &node() {
  static ChainNode instance;
  return instance;
}

std::vector<unsigned char> hundredRows() {
  std::vector<EventRow> rows;
  for (int i = 0; i < 100; ++i)
    rows.push_back({2, 1,
                    {{1, "", 0, "res" + std::to_string(i) + "/Fixed/VEK.Test/node1"},
                     {4, "resource/nature", 1, ""},
                     {4, "status/observed", 512, ""},
                     {4, "old_pub/status/observed", 4, ""},
                     {4, "status/compound", 64, ""},
                     {4, "old_pub/status/compound", 64, ""}}});
  return pub_testing::eventVector("Domain", rows);
}

// Vectors of 100 rows through the agent, the filter and the event-console module (mask 1),
// which streams every row to a program that copies its input to a file.
void BM_RowsThroughTheConsoleModule(benchmark::State &state) {
  node().modules("PUBLISHER=Console\nLIBRARYPATH=libMOKPublisher.so\nCONFIGPATH=/etc/Ostrel/mok/drain.conf\n"
                 "PROGRAMPATH=/usr/sbin/dorv/bin/drain\n");
  runAgent(state, hundredRows(), 1, 100);
}
BENCHMARK(BM_RowsThroughTheConsoleModule)->Unit(benchmark::kMillisecond);

// 20,000 events per iteration from publish to the test console, without a cache (0) or
// through extpublisher's file cache (1).
void BM_WholeChainToTheConsole(benchmark::State &state) {
  const fs::path consoleDir = node().root / ("console" + std::to_string(state.range(0)));
  fs::create_directories(consoleDir);
  event_testing::ConsoleProcess console(TEST_EVENT_CONSOLE, consoleDir.string());
  if (!console.start()) {
    state.SkipWithError("no console");
    return;
  }
  std::ofstream(node().root / "etc/Ostrel/mok/adapter.conf")
      << "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" << console.port()
      << "\ncPortMapper=NO\nConnectionMode=CO\n"
      << (state.range(0) != 0 ? "BufferEvents=YES\nBufEvtPath=/var/cache/events\n" : "BufferEvents=NO\n");
  fs::create_directories(node().root / "var/cache");
  node().modules("PUBLISHER=Console\nLIBRARYPATH=libMOKPublisher.so\nCONFIGPATH=/etc/Ostrel/mok/adapter.conf\n");
  std::vector<unsigned char> vector = hundredRows();
  TolvaPublisher publisher(nullptr);
  publisher.setPublishers(1);
  std::thread consumer([&] { publisher.startPublish(); });
  LineCounter lines(console.outputPath());
  size_t expected = 1;  // the automation manager's started event
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) publisher.publish(vector.data());
    expected += 20000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines.count() < expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (lines.count() < expected)
      state.SkipWithError(("events missing at the console: " + std::to_string(lines.count()) + " of " + std::to_string(expected)).c_str());
  }
  publisher.stopPublish();
  consumer.join();
  console.stop();
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_WholeChainToTheConsole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
