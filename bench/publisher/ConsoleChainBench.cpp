// The event-console module: rows through the agent, the filter and the module streaming to
// a program that drains its pipe; and the whole chain, from TolvaPublisher::publish through
// the module, extpublisher, its file cache and a connection-oriented socket to the test
// console.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bench/common/LineCounter.h"
#include "bench/publisher/AgentRun.h"
#include "bench/publisher/BenchShared.h"
#include "bench/publisher/ChainNode.h"
#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"
#include "event_delivery/testing/ConsoleProcess.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> hundredRows() { return pub_testing::eventVector("Domain", statusRows(100)); }

// Vectors of 100 rows through the agent, the filter and the event-console module (mask 1),
// which streams every row to a program that copies its input to a file.
void BM_RowsThroughTheConsoleModule(benchmark::State &state) {
  chainNode().modules("PUBLISHER=Console\nLIBRARYPATH=libMOKPublisher.so\nCONFIGPATH=/etc/Ostrel/mok/drain.conf\n"
                      "PROGRAMPATH=/usr/sbin/dorv/bin/drain\n");
  runAgent(state, hundredRows(), 1, 100);
}
BENCHMARK(BM_RowsThroughTheConsoleModule)->Unit(benchmark::kMillisecond);

// 20,000 events per iteration from publish to the test console, without a cache (0) or
// through extpublisher's file cache (1).
void BM_WholeChainToTheConsole(benchmark::State &state) {
  const fs::path consoleDir = chainNode().root / ("console" + std::to_string(state.range(0)));
  fs::create_directories(consoleDir);
  event_testing::ConsoleProcess console(TEST_EVENT_CONSOLE, consoleDir.string());
  if (!console.start()) {
    state.SkipWithError("no console");
    return;
  }
  chainNode().adapter(console.port(), state.range(0) != 0);
  chainNode().modules("PUBLISHER=Console\nLIBRARYPATH=libMOKPublisher.so\nCONFIGPATH=/etc/Ostrel/mok/adapter.conf\n");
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
