// The socket transport against the test event console on loopback: sending connection-
// oriented, through the cache in packets (submission included) and connectionless; a receive
// handle fed by 64 senders; and a cached backlog draining to a console that returns, one
// event at a time and in packets.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bench/event_delivery/ConsoleBench.h"
#include "event_delivery/lib/Memory.h"

namespace {

using namespace std::chrono;

// 256 bytes once normalised: the text, ";END", a newline and 0x01.
const std::string EVENT = "Bench;n=1;pad=" + std::string(256 - 14 - 6, 'x');

// Polls without a deadline, so the count must be one the console will reach. It is a total since
// the output file began, not an increment.
void waitForLines(LineCounter &lines, size_t count) {
  while (lines.count() < count) std::this_thread::sleep_for(microseconds(200));
}

// Puts `per` events per iteration and times them until the console has them all.
void sendRate(benchmark::State &state, const std::string &keys) {
  auto console = benchConsole("send");
  if (!console) return state.SkipWithError("no console");
  mok_handle *handle = socketSender("send", {console->port()}, keys);
  if (!handle) return state.SkipWithError("no handle");
  LineCounter lines(console->outputPath());
  const size_t per = static_cast<size_t>(state.range(0));
  // Runs on across iterations because the line counter does too: with 20000 events per iteration,
  // the second one waits for 40000 lines.
  size_t sent = 0;
  for (auto _ : state) {
    const auto start = steady_clock::now();
    for (size_t i = 0; i < per; ++i) {
      // mok_put_event takes a mutable buffer, so each put gets its own copy of the constant; that
      // copying is part of the time measured.
      std::string event = EVENT;
      mok_put_event(handle, event.data());
    }
    sent += per;
    waitForLines(lines, sent);
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
  }
  mok_destroy_handle(handle);
  console->stop();
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  // The 6 bytes are what normalising appends: 4 for ";END", the newline and 0x01. EVENT itself has
  // 14 + 236 = 250, which makes 256.
  state.SetBytesProcessed(static_cast<int64_t>(sent * (EVENT.size() + 6)));
}

void BM_SendConnectionOriented(benchmark::State &state) { sendRate(state, "BufferEvents=NO\nConnectionMode=CO\n"); }
BENCHMARK(BM_SendConnectionOriented)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SendThroughCachePackets(benchmark::State &state) {
  // Events left in the cache by an earlier run would be delivered too and counted as this run's
  // lines.
  std::filesystem::remove(benchNode().at("/var/cache/packets"));
  sendRate(state, "BufferEvents=YES\nBufEvtPath=/var/cache/packets\nBufEvtMaxSize=65536\nMaxPacketSize=65536\n"
                  "ConnectionMode=CO\n");
}
BENCHMARK(BM_SendThroughCachePackets)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SendConnectionless(benchmark::State &state) { sendRate(state, "BufferEvents=NO\n"); }
BENCHMARK(BM_SendConnectionless)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Builds the 8-byte marker, seven 4-byte words in network byte order and the payload. The sixth
// word is the payload size, the seventh that size capped at 4. The 257-byte payload used below
// gives a frame of 36 + 257 = 293 bytes.
std::string framed(const std::string &payload) {
  auto word = [](unsigned value) {
    value = htonl(value);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<const char *>(&value), 4);
  };
  const unsigned size = static_cast<unsigned>(payload.size());
  return "<START>>" + word(0) + word(0) + word(0) + word(0) + word(0) + word(size) + word(size < 4 ? size : 4) + payload;
}

// 64 senders write framed events to one receive handle, which takes them with
// mok_get_event; the admission limit is at its default.
void BM_ReceiveFrom64Senders(benchmark::State &state) {
  constexpr int SENDERS = 64;
  const long perSender = state.range(0);
  // Port 0 leaves the choice of port to the system; the handle prints the one it got on standard
  // output, where the benchmark picks it up.
  benchNode().write("/etc/receive.conf", "BufferEvents=NO\nTransportList=r\nrType=SOCKET\nrChannels=in\n"
                                         "inServerLocation=localhost\ninPort=0\ninPortMapper=NO\n");
  const std::string message = framed("\x03" + EVENT + ";END\n\x01");
  int64_t received = 0;
  for (auto _ : state) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return state.SkipWithError("no pipe");
    // Standard output is a pipe only while the handle is created. Flushing first keeps buffered
    // benchmark output out of the pipe; flushing again before the restore pushes the printed port
    // into it.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    mok_handle *handle = mok_create_handle_c("/etc/receive.conf", nullptr, 0, 0, 2, 1);
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Zeroed and read one byte short, so the text is terminated for atoi, which starts after the
    // first character.
    char printed[32] = {};
    if (read(pipeEnds[0], printed, sizeof printed - 1) <= 0 || !handle) return state.SkipWithError("no receive handle");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    const unsigned short port = static_cast<unsigned short>(atoi(printed + 1));
    std::vector<std::thread> senders;
    // The clock starts before the threads do, so connecting counts as part of the time.
    const auto start = steady_clock::now();
    for (int s = 0; s < SENDERS; ++s)
      senders.emplace_back([&] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0)
          for (long n = 0; n < perSender; ++n)
            if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) break;
        // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising
        // SIGPIPE, so the sender just leaves its loop and closes.
        close(fd);
      });
    long events = 0;
    while (events < SENDERS * perSender) {
      char *batch = nullptr;
      int length = mok_get_event(handle, &batch);
      // One batch may hold several events. Each ends in 0x01, so counting that byte counts events;
      // with 64 senders of 2000 the loop ends at 128000.
      for (int i = 0; i < length; ++i) events += batch[i] == '\x01';
      doFree(batch);
    }
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    // The threads use port and message by reference and must have ended before the iteration does;
    // joining them is outside the time taken.
    for (std::thread &sender : senders) sender.join();
    mok_destroy_handle(handle);
    received += events;
  }
  state.SetItemsProcessed(received);
}
BENCHMARK(BM_ReceiveFrom64Senders)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A backlog waits in a file cache while the console is down; timed from the console's start
// until it has every event.
void drainBacklog(benchmark::State &state, size_t backlog, const std::string &event, const std::string &keys) {
  int64_t drained = 0;
  for (auto _ : state) {
    // This console is started only to learn a port that works. It is stopped again so that the
    // puts find nobody listening, and its successor takes the same port.
    auto probe = benchConsole("backlog");
    if (!probe) return state.SkipWithError("no console");
    const unsigned short port = probe->port();
    probe->stop();
    std::filesystem::remove(benchNode().at("/var/cache/backlog"));
    // BufEvtMaxSize counts KiB, so the cache has 128 MiB; the larger backlog, 200000 events of 256
    // bytes, comes to about 51 MB.
    mok_handle *handle = socketSender("backlog", {port},
                                      "BufferEvents=YES\nBufEvtPath=/var/cache/backlog\nBufEvtMaxSize=131072\n"
                                      "ConnectionMode=CO\nRetryInterval=1\n" + keys);
    if (!handle) return state.SkipWithError("no handle");
    for (size_t i = 0; i < backlog; ++i) {
      std::string text = event;
      mok_put_event(handle, text.data());
    }
    std::filesystem::remove(benchNode().at("/var/backlog/console.out"));
    auto console = benchConsole("backlog", port);
    if (!console) return state.SkipWithError("console did not return");
    // Taken once the console is up, so its own start-up is left out. Lines written before the
    // counter exists still count, as it reads the file from the beginning.
    const auto start = steady_clock::now();
    LineCounter lines(console->outputPath());
    waitForLines(lines, backlog);
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    mok_destroy_handle(handle);
    console->stop();
    drained += static_cast<int64_t>(backlog);
  }
  state.SetItemsProcessed(drained);
  state.SetBytesProcessed(drained * static_cast<int64_t>(event.size() + 6));
}

void BM_CatchUpAfterOutage(benchmark::State &state) {
  // 16 + 60 characters and the 6 appended make 82 bytes per event. Without a MaxPacketSize key the
  // events go out one at a time.
  drainBacklog(state, 100000, "Backlog;n=1;pad=" + std::string(60, 'x'), "");
}
BENCHMARK(BM_CatchUpAfterOutage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The cache's sending alone: 256-byte events in packets of up to 64 KiB.
void BM_DrainCachePackets(benchmark::State &state) { drainBacklog(state, 200000, EVENT, "MaxPacketSize=65536\n"); }
BENCHMARK(BM_DrainCachePackets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
