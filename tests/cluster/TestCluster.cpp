/*
 * Starts a private cluster in a temporary directory, drives it through the dorvctl program and
 * takes it down again. Commands run as child processes whose status and output are collected,
 * while one hub connection to node1 carries control requests and the notifications that waits
 * sleep on. The constructor creates the cluster and then connects; a restart must repeat that
 * connection, because both it and the remembered dorvd pid belong to one run of dorvd. The
 * destructor stops the cluster before it searches the output files and deletes the directory.
 */
#include "tests/cluster/TestCluster.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"

namespace cluster_test {

using namespace dorv_hub;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so callers can poll for one that does not
// exist yet.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
int pidfdOf(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
}  // namespace

// Polls a pidfd, which turns readable when the process ends. This also works for a process that is
// not our child, such as dorvd, and it does not reap a child. ESRCH means the process is already
// gone; any other failure to open the pidfd counts as not gone.
bool waitProcessGone(int32_t pid, std::chrono::milliseconds bound) {
  const int fd = pidfdOf(pid);
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool gone = ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
  ::close(fd);
  return gone;
}

CommandResult runProgram(const std::vector<std::string> &argv, const std::function<void()> &beforeExec,
                         std::chrono::milliseconds bound) {
  const auto start = std::chrono::steady_clock::now();
  // Output goes to files, not pipes: a child cannot block on a full pipe, and a background process
  // that inherits the descriptors cannot hold up the reading.
  char outTemplate[] = "/tmp/cluster-test-out-XXXXXX";
  char errTemplate[] = "/tmp/cluster-test-err-XXXXXX";
  int out = ::mkstemp(outTemplate);
  int err = ::mkstemp(errTemplate);
  std::vector<char *> args;
  // execv takes non-const pointers, and args points into these strings, so the copy must stay
  // alive and unchanged until the fork.
  std::vector<std::string> copy = argv;
  for (std::string &a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (beforeExec) beforeExec();
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  CommandResult r;
  // The child is still unreaped here, so its pid cannot have been reused when the kill is sent.
  // The waitpid below collects it in both cases.
  if (!waitProcessGone(pid, bound)) {
    r.timedOut = true;
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::close(out);
  ::close(err);
  // Follows the shell's convention: a child killed at the bound by SIGKILL gives 128 + 9 = 137,
  // and a failed exec gives 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outTemplate);
  r.err = readFile(errTemplate);
  ::unlink(outTemplate);
  ::unlink(errTemplate);
  return r;
}

TestCluster::TestCluster(unsigned nodes, const std::string &daemons, std::vector<std::string> createOptions) {
  char dir[] = "/tmp/cluster-test-XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  home_ = std::string(dir) + "/home";
  std::string daemonsFile = std::string(dir) + "/daemons.conf";
  std::ofstream(daemonsFile) << daemons;
  std::vector<std::string> args = {"create", "--nodes", std::to_string(nodes), "--daemons", daemonsFile,
                                   "--restart-backoff-ms", "20", "--restart-backoff-max-ms", "200",
                                   "--stop-grace-ms", "5000"};
  args.insert(args.end(), createOptions.begin(), createOptions.end());
  CommandResult r = ctl(args);
  if (r.status != 0) throw std::runtime_error("dorvctl create failed: " + r.err);
  connect();
}

void TestCluster::connect() {
  hub_ = HubClient::connectAsClient(socketPath(), "node1", "cluster-test");
  // waitUntil sleeps on this channel's notifications, so the log watch has to be requested again
  // on every new connection.
  hub_->request(CHANNEL_CONTROL, CONTROL_WATCH_LOG, "");
  Reply info = hub_->request(CHANNEL_CONTROL, CONTROL_CLUSTER_INFO, "");
  WireReader fields(info.body);
  // The reader is sequential: three strings must be consumed to reach the pid.
  fields.str();
  fields.str();
  fields.str();
  dorvdPid_ = fields.i32();
}

void TestCluster::restartDorvd(bool kill) {
  hub_.reset();
  if (kill) {
    ::kill(dorvdPid_, SIGKILL);
  } else if (ctl({"stop"}).status != 0) {
    throw std::runtime_error("dorvctl stop failed");
  }
  // The old dorvd must have ended before the start. Its pid is still the remembered one here;
  // connect replaces it.
  if (!waitProcessGone(dorvdPid_, std::chrono::seconds(10))) throw std::runtime_error("dorvd did not end");
  CommandResult r = ctl({"start"});
  if (r.status != 0) throw std::runtime_error("dorvctl start failed: " + r.err);
  connect();
}

TestCluster::~TestCluster() {
  hub_.reset();
  std::error_code ec;
  CommandResult r = ctl({"stop"});
  // The pid check matters because kill treats zero and negative values as process groups.
  if (r.status != 0 && dorvdPid_ > 0) ::kill(dorvdPid_, SIGKILL);  // leave nothing running
  // A sanitizer report of dorvd or of a daemon fails the test that ran them.
  for (const auto &entry : fs::recursive_directory_iterator(home_, ec)) {
    std::string name = entry.path().filename().string();
    if (name != "dorvd.out" && entry.path().extension() != ".out") continue;
    std::string text = readFile(entry.path().string());
    if (text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos)
      ADD_FAILURE() << entry.path() << ":\n" << text;
  }
  fs::remove_all(fs::path(home_).parent_path(), ec);
}

CommandResult TestCluster::ctl(std::vector<std::string> args, std::chrono::milliseconds bound) const {
  // Before any "--": what follows it belongs to a program dorvctl runs.
  args.insert(args.begin() + (args.empty() ? 0 : 1), {"--home", home_});
  args.insert(args.begin(), DORVCTL_PROGRAM);
  return runProgram(args, {}, bound);
}

// Searches the JSON as text and relies on "id" following "name" within a node's entry. The 6 is
// the length of "id":" with its quotes, so start is the first character of the value. An unknown
// node gives an empty string.
std::string TestCluster::nodeId(const std::string &node) const {
  const std::string nodes = ctl({"nodes", "--json"}).out;
  const size_t at = nodes.find("\"name\":\"" + node + "\"");
  const size_t id = at == std::string::npos ? at : nodes.find("\"id\":\"", at);
  if (id == std::string::npos) return "";
  const size_t start = id + 6;
  return "0x" + nodes.substr(start, nodes.find('"', start) - start);
}

std::vector<DaemonRow> TestCluster::daemons() {
  Reply reply = hub_->request(CHANNEL_CONTROL, CONTROL_LIST_DAEMONS, "");
  WireReader r(reply.body);
  std::vector<DaemonRow> rows(r.u32());
  for (DaemonRow &d : rows) {
    d.node = r.str();
    d.name = r.str();
    d.pid = r.i32();
    d.state = r.str();
    d.restarts = r.u32();
    d.lastExit = r.str();
    d.reason = r.str();
  }
  return rows;
}

DaemonRow TestCluster::daemon(const std::string &node, const std::string &name) {
  for (const DaemonRow &d : daemons())
    if (d.node == node && d.name == name) return d;
  throw std::runtime_error("no daemon " + node + "/" + name);
}

// Tests the condition again after each notification, or after recheck if that comes sooner. With a
// bound of 1000 ms and a recheck of 200 ms, a quiet log still gives a test about every 200 ms. A
// wait that uses up the bound is followed by one last test, and so is a lost connection.
bool TestCluster::waitUntil(const std::function<bool()> &holds, std::chrono::milliseconds bound,
                            std::optional<std::chrono::milliseconds> recheck) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!holds()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto line = hub_->nextNotification(CHANNEL_CONTROL, recheck ? std::min(left, *recheck) : left);
    if (!line && !hub_->connected()) return holds();
  }
  return true;
}

bool TestCluster::waitAllReady(size_t count) {
  // A request loop is ready once a status request reaches it.
  return waitUntil([&] {
    std::vector<DaemonRow> rows = daemons();
    size_t ready = 0;
    for (const DaemonRow &d : rows) {
      if (d.state != "running") continue;
      try {
        hub_->request(CHANNEL_CONTROL, CONTROL_DAEMON_REQUEST,
                      WireWriter().str(d.node).str(d.name).u8(REQUEST_STATUS).u16(0).u16(0).u16(0).str("").take());
        ++ready;
      } catch (const HubError &) {
      }
    }
    // The match is exact, so more ready daemons than count also keeps the wait going.
    return ready == count;
  });
}

}  // namespace cluster_test
