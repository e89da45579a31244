// The publisher's event queue with its consumer stopped: a million event vectors as the
// engine writes them, published on the engine thread while the publisher thread takes none,
// because no publisher mask has come (0), or because the extpublisher that its event-console
// module streams to is stopped with SIGSTOP (1). The queue holds at most its 64 MiB of
// opened copies (the process's heap grows by that much), the rest is dropped and counted,
// and no publish waits for the consumer.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench/publisher/BenchShared.h"
#include "bench/publisher/ChainNode.h"
#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"
#include "event/publisher/testing/ProcessChildren.h"
#include "event_delivery/testing/ConsoleProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr int VECTORS = 1000000;
constexpr int SAMPLE_EVERY = 4096;

double mebibytes(double bytes) { return bytes / 1048576.0; }

// The bytes the allocator has handed out and not had back, over all its arenas.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A stopped extpublisher behind the event-console module, which streams to a test console.
class StoppedProgram {
 public:
  bool prepare() {
    fs::create_directories(chainNode().root / "console");
    console_ = std::make_unique<event_testing::ConsoleProcess>(TEST_EVENT_CONSOLE, (chainNode().root / "console").string());
    if (!console_->start()) return false;
    chainNode().adapter(console_->port(), false);
    chainNode().modules("PUBLISHER=Console\nLIBRARYPATH=libMOKPublisher.so\nCONFIGPATH=/etc/Ostrel/mok/adapter.conf\n");
    return true;
  }
  // Once the module has started extpublisher for the first event: stops it.
  bool stop() {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); program_ == 0;) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      program_ = pub_testing::childNamed(::getpid(), "extpublisher");
    }
    return ::kill(program_, SIGSTOP) == 0;
  }
  void resume() {
    if (program_ != 0) ::kill(program_, SIGCONT);
    program_ = 0;
  }
  ~StoppedProgram() {
    resume();
    if (console_) console_->stop();
  }

 private:
  std::unique_ptr<event_testing::ConsoleProcess> console_;
  pid_t program_ = 0;
};

void BM_PublishWithTheConsumerStopped(benchmark::State &state) {
  const bool stoppedProgram = state.range(0) != 0;
  StoppedProgram program;
  if (!stoppedProgram) {
    chainNode().modules("PUBLISHER=WQT\nLIBRARYPATH=libWQTPublisher.so\n");
  } else if (!program.prepare()) {
    state.SkipWithError("no console");
    return;
  }
  const std::vector<unsigned char> vector = pub_testing::eventVector("Domain", statusRows(3));
  std::vector<float> nanoseconds;
  nanoseconds.reserve(VECTORS);
  size_t growth = 0, held = 0;
  uint64_t dropped = 0;
  for (auto _ : state) {
    nanoseconds.clear();
    TolvaPublisher publisher(nullptr);
    if (stoppedProgram) publisher.setPublishers(1);
    std::thread consumer([&] { publisher.startPublish(); });
    publisher.publish(vector.data());  // waits until the consumer runs
    if (stoppedProgram && !program.stop()) {
      state.SkipWithError("extpublisher did not start");
      publisher.stopPublish();
      consumer.join();
      return;
    }
    const size_t base = heapInUse();
    size_t peak = base;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < VECTORS; ++i) {
      const auto before = std::chrono::steady_clock::now();
      publisher.publish(vector.data());
      nanoseconds.push_back(std::chrono::duration<float, std::nano>(std::chrono::steady_clock::now() - before).count());
      if (i % SAMPLE_EVERY == 0) peak = std::max(peak, heapInUse());
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    growth = std::max(peak, heapInUse()) - base;
    held = publisher.queue()->held();
    dropped = publisher.droppedEvents();
    // Let the consumer go on, and end the run once it has taken what the queue holds.
    if (stoppedProgram) program.resume();
    else publisher.setPublishers(0);
    publisher.stopPublish();
    consumer.join();
  }
  // Once the queue is full every publish drops: the engine thread's cost on that path alone.
  const auto dropping = nanoseconds.end() - static_cast<std::ptrdiff_t>(std::min<uint64_t>(dropped, nanoseconds.size()));
  const float maxDropping = dropping == nanoseconds.end() ? 0 : *std::max_element(dropping, nanoseconds.end());
  std::sort(nanoseconds.begin(), nanoseconds.end());
  state.SetItemsProcessed(state.iterations() * VECTORS);
  state.counters["vector_bytes"] = static_cast<double>(vector.size());
  state.counters["bound_MiB"] = mebibytes(TolvaPublisher::QUEUE_BYTES);
  state.counters["queued_MiB"] = mebibytes(static_cast<double>(held));
  state.counters["heap_growth_MiB"] = mebibytes(static_cast<double>(growth));
  state.counters["heap_per_queued_byte"] = held != 0 ? static_cast<double>(growth) / static_cast<double>(held) : 0;
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
  state.counters["max_us"] = nanoseconds.back() / 1000.0;
  state.counters["max_dropping_us"] = maxDropping / 1000.0;
}
BENCHMARK(BM_PublishWithTheConsumerStopped)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
