// test_event_console: an event console for the tests. It listens on a TCP port, checks every
// message and event that arrives, writes each event as one line "<connection> <event>" to its
// output file, and at the end writes a summary of what it counted. It makes faults on demand
// and stops in order on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
// after rpc.h, which defines what it uses
#include <rpc/pmap_prot.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "event_delivery/testing/console/StreamChecker.h"

using namespace event_console;

namespace {

constexpr const char *USAGE =
    "usage: test_event_console [options]\n"
    "  --port N             TCP port to listen on (0, the default: any free port)\n"
    "  --address A          address to listen on (default 127.0.0.1)\n"
    "  --output FILE        where each event goes as a line \"<connection> <event>\"\n"
    "  --summary FILE       where the summary goes at the end (default: standard output)\n"
    "  --json               the summary as JSON\n"
    "  --max-length N       largest message accepted (default 1048576)\n"
    "  --server-encoding    the sender converts to a server encoding: no 0x03 mark, no UTF-8 check\n"
    "  --register P:V       register the port with the portmapper as program P version V\n"
    "  --portmapper-port N  port of the portmapper on 127.0.0.1 (default 111)\n"
    "  --close-after N      close each connection after its N-th event\n"
    "  --read-delay-ms N    pause after every message\n"
    "  --help               this text\n"
    "The port is printed as \"<port>\" once listening. SIGUSR1 stops listening (\"paused\" is\n"
    "printed), SIGUSR2 listens again (\"listening\"). SIGTERM stops in order: no new connections,\n"
    "every connection is half-closed and read to its end (at most 5 s), the summary is written.\n"
    "The exit status is 1 when any message or event broke the rules, 2 for bad options.\n";

// One bound for the whole drain, not for each connection; USAGE quotes it.
constexpr auto DRAIN_BOUND = std::chrono::seconds(5);

struct Options {
  unsigned short port = 0;
  std::string address = "127.0.0.1", output, summary;
  bool json = false;
  CheckRules rules;
  // Program 0 means no registration; 0 likewise turns off closeAfter and readDelayMs.
  unsigned long program = 0, version = 0;
  unsigned short portmapperPort = 111;
  unsigned long closeAfter = 0, readDelayMs = 0;
};

// Status 2 keeps bad options and failed starts apart from 1, which tells of broken rules.
[[noreturn]] void fail(const std::string &message) {
  fprintf(stderr, "test_event_console: %s\n", message.c_str());
  exit(2);
}

unsigned long number(const char *option, const char *text, unsigned long maximum) {
  char *end = nullptr;
  unsigned long value = text ? strtoul(text, &end, 10) : 0;
  // *end is the first character that strtoul did not take, so 80x fails, as does an empty text;
  // 70000 fails for a port by the maximum.
  if (!text || !*text || *end || value > maximum) fail(std::string("bad value for ") + option);
  return value;
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) fail(option + " needs a value");
      return argv[++i];
    };
    if (option == "--help") {
      fputs(USAGE, stdout);
      exit(0);
    } else if (option == "--port") {
      o.port = static_cast<unsigned short>(number("--port", value(), 65535));
    } else if (option == "--address") {
      o.address = value();
    } else if (option == "--output") {
      o.output = value();
    } else if (option == "--summary") {
      o.summary = value();
    } else if (option == "--json") {
      o.json = true;
    } else if (option == "--max-length") {
      o.rules.maxLength = static_cast<uint32_t>(number("--max-length", value(), 0xffffffffUL));
    } else if (option == "--server-encoding") {
      o.rules.serverEncoding = true;
    } else if (option == "--register") {
      std::string text = value();
      // 200:1 gives program 200 and version 1; an empty half is refused by number().
      size_t colon = text.find(':');
      if (colon == std::string::npos) fail("--register needs PROGRAM:VERSION");
      o.program = number("--register", text.substr(0, colon).c_str(), 0xffffffffUL);
      o.version = number("--register", text.substr(colon + 1).c_str(), 0xffffffffUL);
    } else if (option == "--portmapper-port") {
      o.portmapperPort = static_cast<unsigned short>(number("--portmapper-port", value(), 65535));
    } else if (option == "--close-after") {
      o.closeAfter = number("--close-after", value(), 0xffffffffUL);
    } else if (option == "--read-delay-ms") {
      o.readDelayMs = number("--read-delay-ms", value(), 600000);
    } else {
      fail("unknown option " + option + " (see --help)");
    }
  }
  return o;
}

// One SET or UNSET call to the portmapper on 127.0.0.1.
bool portmapperCall(const Options &o, unsigned long procedure, unsigned short port) {
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(o.portmapperPort);
  // RPC_ANYSOCK has the library open a socket of its own, which clnt_destroy() closes.
  int socket = RPC_ANYSOCK;
  const struct timeval perTry = {1, 0};
  CLIENT *client = clntudp_bufcreate(&at, PMAPPROG, PMAPVERS, perTry, &socket, 400, 400);
  if (!client) return false;
  const unsigned long protocol = procedure == PMAPPROC_SET ? static_cast<unsigned long>(IPPROTO_TCP) : 0UL;
  struct pmap mapping {o.program, o.version, protocol, port};
  bool_t done = FALSE;
  // The call is sent again after each second without an answer and given up after 3 s.
  const struct timeval total = {3, 0};
  enum clnt_stat status = clnt_call(client, procedure, reinterpret_cast<xdrproc_t>(xdr_pmap),
                                    reinterpret_cast<char *>(&mapping), reinterpret_cast<xdrproc_t>(xdr_bool),
                                    reinterpret_cast<char *>(&done), total);
  clnt_destroy(client);
  // The call can succeed and still answer false, as when a SET meets a mapping that is already
  // there.
  return status == RPC_SUCCESS && done;
}

void writeAll(int fd, const std::string &text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// Appends an event as one line: without its newline and 0x01, other line breaks shown as "\n".
void appendLine(std::string &lines, uint64_t connection, const std::string &event) {
  size_t length = event.size();
  // An event of a, newline, b;END, newline, 01 has 9 bytes, of which 7 are kept. The line then
  // shows the inner newline as a backslash and an n, so one event stays one line for whoever
  // counts them.
  if (length >= 2 && event.compare(length - 2, 2, "\n\x01") == 0) length -= 2;
  lines += std::to_string(connection);
  lines += ' ';
  for (size_t at = 0, end; at < length; at = end + 1) {
    end = event.find('\n', at);
    if (end == std::string::npos || end >= length) end = length;
    lines.append(event, at, end - at);
    if (end < length) lines += "\\n";
  }
  lines += '\n';
}

// Serves the listener, the connections and the signals from one thread with poll(), so its state
// needs no lock, and a pause in one handler holds up the rest. start() comes before run(), and
// stop() ends run().
class Console {
 public:
  explicit Console(const Options &options) : o_(options) {}

  void start() {
    if (!o_.output.empty()) {
      // O_APPEND keeps the lines of an earlier run when the console is restarted on the same file.
      output_ = open(o_.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (output_ < 0) fail("cannot open " + o_.output + ": " + strerror(errno));
    }
    // The order matters: listening replaces port 0 by the real port, which is then registered, and
    // the port is printed last, when a client can connect.
    if (!listenAgain()) fail("cannot listen on " + o_.address + ":" + std::to_string(o_.port) + ": " + strerror(errno));
    if (o_.program && !portmapperCall(o_, PMAPPROC_SET, o_.port)) fail("portmapper registration failed");
    printf("<%d>\n", o_.port);
    // Standard output to a pipe is buffered, and a parent may be waiting for this line.
    fflush(stdout);
  }

  // Serves until SIGTERM or SIGINT; the exit status.
  int run(int signals) {
    for (;;) {
      std::vector<pollfd> entries{{signals, POLLIN, 0}};
      if (listener_ >= 0) entries.push_back({listener_, POLLIN, 0});
      for (auto &[fd, connection] : connections_) entries.push_back({fd, POLLIN, 0});
      if (poll(entries.data(), entries.size(), -1) < 0) continue;
      for (const pollfd &entry : entries) {
        if (!entry.revents) continue;
        if (entry.fd == signals) {
          signalfd_siginfo info;
          if (read(signals, &info, sizeof info) != sizeof info) continue;
          if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) return stop();
          if (info.ssi_signo == SIGUSR1) pause();
          if (info.ssi_signo == SIGUSR2) resume();
        } else if (entry.fd == listener_) {
          // One connection is taken in a round; poll() reports the listener again while more are
          // waiting.
          accept();
        } else {
          readFrom(entry.fd);
        }
      }
    }
  }

 private:
  struct Connection {
    uint64_t id = 0, events = 0;
    std::unique_ptr<StreamChecker> checker;
    bool closeNow = false;
  };

  bool listenAgain() {
    struct sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_port = htons(o_.port);
    if (inet_pton(AF_INET, o_.address.c_str(), &at.sin_addr) != 1) fail("bad address " + o_.address);
    // Non-blocking, because stop() calls accept() until nothing is left and would hang there
    // otherwise.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    // Lets the port be bound again while old connections on it linger in the system.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t size = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(listener_, 1024) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
      close(listener_);
      listener_ = -1;
      return false;
    }
    // Kept so that a later resume() binds the same port.
    o_.port = ntohs(at.sin_port);
    return true;
  }

  void pause() {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    printf("paused\n");
    fflush(stdout);
  }

  void resume() {
    if (listener_ < 0 && !listenAgain()) {
      printf("listen failed\n");
    } else {
      printf("listening\n");
    }
    fflush(stdout);
  }

  void accept() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    Connection &connection = connections_[fd];
    // Descriptors are reused after a close, so the id comes from the running count, starting at 1.
    connection.id = ++stats_.connections;
    // The callbacks keep a reference to the map entry; std::map does not move its entries when
    // others come or go.
    connection.checker = std::make_unique<StreamChecker>(
        o_.rules, stats_,
        [this, &connection](const std::string &event) {
          appendLine(lines_, connection.id, event);
          // The flag is acted on after feed() returns, so later events in the same read are still
          // written.
          if (o_.closeAfter && ++connection.events == o_.closeAfter) connection.closeNow = true;
        },
        [this] {
          // Sleeps in the one serving thread, so reading stops on all connections meanwhile.
          if (o_.readDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(o_.readDelayMs));
        });
  }

  // Reads what the connection has; false once it ended.
  bool readFrom(int fd) {
    Connection &connection = connections_[fd];
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // feed() must run before closeNow is read, as its event callback sets the flag.
    bool open = n > 0 && connection.checker->feed(buffer, static_cast<size_t>(n)) && !connection.closeNow;
    // Called when the other side ended or the read failed; a close decided here does not count a
    // message cut short.
    if (n <= 0) connection.checker->end();
    // Written before the close, so the events are in the output file when the sender sees the
    // connection end.
    flushLines();
    if (open) return true;
    close(fd);
    connections_.erase(fd);
    return false;
  }

  void flushLines() {
    if (output_ >= 0 && !lines_.empty()) writeAll(output_, lines_);
    // Cleared without an output file too, or the text would pile up.
    lines_.clear();
  }

  // Connections the system completed before the stop are taken and read too.
  int stop() {
    if (listener_ >= 0) {
      // before starts one off so that the loop runs at least once. With 2 open and 1 waiting the
      // size goes 2, 3, 3, and the accept() that adds nothing ends it.
      for (size_t before = connections_.size() + 1; connections_.size() != before;) {
        before = connections_.size();
        accept();
      }
      close(listener_);
    }
    listener_ = -1;
    if (o_.program) portmapperCall(o_, PMAPPROC_UNSET, 0);
    // The sender reads an end of file and can finish and close, while its remaining bytes are
    // still read.
    for (auto &[fd, connection] : connections_) shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + DRAIN_BOUND;
    while (!connections_.empty() && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> entries;
      for (auto &[fd, connection] : connections_) entries.push_back({fd, POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The cast drops fractions: 0.4 ms left would give a timeout of 0 and a busy loop without
      // the added 1.
      if (poll(entries.data(), entries.size(), static_cast<int>(left.count()) + 1) <= 0) continue;
      for (const pollfd &entry : entries)
        if (entry.revents) readFrom(entry.fd);
    }
    for (auto &[fd, connection] : connections_) {
      // The bound ran out with these still open. A message under way counts as incomplete, so the
      // summary is made after this loop.
      connection.checker->end();
      close(fd);
    }
    flushLines();
    const std::string summary = stats_.summary(o_.json);
    if (o_.summary.empty()) {
      fputs(summary.c_str(), stdout);
      fflush(stdout);
    } else {
      // Replaces the summary of an earlier run, unlike the output file, which grows.
      FILE *out = fopen(o_.summary.c_str(), "w");
      if (out) {
        fputs(summary.c_str(), out);
        fclose(out);
      }
    }
    return stats_.violationCount() ? 1 : 0;
  }

  // A copy of its own, as listenAgain() writes the bound port into it.
  Options o_;
  Stats stats_;
  // listener_ is -1 while paused, output_ is -1 without an output file.
  int listener_ = -1, output_ = -1;
  std::map<int, Connection> connections_;
  std::string lines_;
};

}  // namespace

int main(int argc, char **argv) {
  Options options = parse(argc, argv);
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&set, signal);
  // Blocked signals wait to be read from the signalfd; unblocked, they would end the process by
  // their default action. One that comes during start() stays pending until run() reads it.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  int signals = signalfd(-1, &set, SFD_CLOEXEC);
  if (signals < 0) fail("cannot watch signals");
  Console console(options);
  console.start();
  return console.run(signals);
}
