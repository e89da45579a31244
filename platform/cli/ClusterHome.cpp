/*
 * Manages the directory that holds a cluster: writing its files, starting dorvd on it and
 * connecting to the dorvd that serves it. create writes the definition, startDorvd needs that
 * definition and waits for the daemon to report itself ready, and the connecting methods then need
 * the hosts file and the socket in the same directory. Failures of the configuration and hub
 * layers are turned into CliError, with the path or a hint added for the user.
 */
#include "platform/cli/ClusterHome.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/NodeListing.h"
#include "platform/hubclient/ClusterHosts.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/UnixSocket.h"
#include "platform/hubconfig/DaemonConfig.h"

namespace dorv_cli {

namespace fs = std::filesystem;
using namespace dorv_hub;

namespace {
// How long dorvd may take to come up.
constexpr int START_TIMEOUT_MS = 20000;
// Takes the daemon's standard output and standard error. startDorvd quotes its last line when the
// start fails.
constexpr const char *DORVD_OUTPUT = "dorvd.out";

// Gives an empty string when the file cannot be opened or holds only empty lines.
std::string lastLine(const std::string &path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}
}  // namespace

ClusterConfig ClusterHome::readConfig() const {
  std::ifstream in(file(CLUSTER_FILE));
  if (!in) throw CliError("no cluster in " + dir_ + " (" + CLUSTER_FILE + " missing)");
  try {
    return parseClusterConfig(in);
  } catch (const ConfigError &e) {
    throw CliError(file(CLUSTER_FILE) + " " + e.what());
  }
}

// The daemons file is read and checked before anything is made on disk, so a bad one leaves no
// half-made home behind.
bool ClusterHome::create(const ClusterConfig &config, const std::optional<std::string> &daemonsFile) const {
  std::string daemons = "# <node|*> <daemon name> <program> [argument ...]\n";
  if (daemonsFile) {
    // Only a regular file of bounded size: a device or a pipe would be read for ever.
    std::error_code ec;
    if (!fs::is_regular_file(*daemonsFile, ec)) throw CliError(*daemonsFile + " is not a regular file");
    if (fs::file_size(*daemonsFile, ec) > MAX_DAEMONS_FILE)
      throw CliError(*daemonsFile + " is larger than " + std::to_string(MAX_DAEMONS_FILE) + " bytes");
    std::ifstream in(*daemonsFile);
    if (!in) throw CliError("cannot read " + *daemonsFile);
    std::stringstream text;
    text << in.rdbuf();
    daemons = text.str();
    // Parsed only to find errors. The text itself is written out later, so its comments and layout
    // are kept.
    std::istringstream check(daemons);
    try {
      parseDaemonConfig(check, config);
    } catch (const ConfigError &e) {
      throw CliError(*daemonsFile + " " + e.what());
    }
  }
  std::error_code ec;
  // Has to be asked before create_directories, after which the folder exists in any case.
  const bool made = !fs::exists(dir_, ec);
  fs::create_directories(dir_, ec);
  if (ec) throw CliError("cannot create " + dir_ + ": " + ec.message());
  if (fs::exists(file(CLUSTER_FILE))) throw CliError(dir_ + " already holds a cluster");
  ::chmod(dir_.c_str(), 0700);
  std::ofstream out(file(CLUSTER_FILE));
  writeClusterConfig(out, config);
  std::ofstream(file(DAEMONS_FILE)) << daemons;
  if (!out) throw CliError("cannot write " + file(CLUSTER_FILE));
  return made;
}

void ClusterHome::startDorvd(const std::string &dorvdProgram) const {
  // The result is not needed: the call throws when the home has no readable definition, before any
  // process is started.
  readConfig();
  try {
    ::close(connectUnix(file(SOCKET_FILE)));
    // Leaves the try block only because the handler takes HubError alone. CliError must not derive
    // from it, or this refusal would be swallowed.
    throw CliError("a dorvd serves the cluster in " + dir_ + " already");
  } catch (const HubError &) {
    // Nobody answers: this dorvd may start.
  }
  int pipeFds[2];
  // Close-on-exec on both ends keeps them out of the new program, which gets just the one copy
  // made for it below. The pipe thus ends for the parent when dorvd exits, and also when exec
  // fails.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw CliError(std::string("pipe: ") + std::strerror(errno));
  std::string output = file(DORVD_OUTPUT);
  pid_t pid = ::fork();
  if (pid < 0) throw CliError(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setsid();
    int ready = ::dup(pipeFds[1]);  // the copy survives exec
    std::string fd = std::to_string(ready);
    ::setenv(READY_FD_ENV, fd.c_str(), 1);
    // Emptied at each start, so that the last line read after a failure belongs to this attempt.
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(dorvdProgram.c_str(), dorvdProgram.c_str(), "--home", dir_.c_str(), static_cast<char *>(nullptr));
    // Standard error already goes to the output file, so this message becomes the last line there
    // and the parent reports it as the reason.
    dprintf(2, "dorvd: cannot execute %s: %s\n", dorvdProgram.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent has closed its own writing end by now. If it kept it, the pipe would never end and
  // a daemon that died would look like a slow one.
  pollfd p{pipeFds[0], POLLIN, 0};
  // Zeroed, and read with one byte to spare, so it is always a terminated string.
  char buf[16] = {};
  ssize_t n = 0;
  // A positive answer means data or the end of the pipe; at the end, read gives 0 and the checks
  // below go on to the failure.
  const int answered = ::poll(&p, 1, START_TIMEOUT_MS);
  if (answered > 0) n = ::read(pipeFds[0], buf, sizeof buf - 1);
  ::close(pipeFds[0]);
  if (n > 0 && std::string(buf).rfind("ready", 0) == 0) return;
  if (answered <= 0) {
    ::kill(pid, SIGTERM);
    throw CliError("dorvd did not come up in time (see " + output + ")");
  }
  // The pipe ended without "ready": dorvd is ending (it may not have ended quite yet).
  int status;
  ::waitpid(pid, &status, 0);
  // Read after the process has been waited for, so that what it wrote while ending is in the file.
  std::string why = lastLine(output);
  throw CliError(why.empty() ? "dorvd ended at start" : why);
}

// Reads the hosts file on each call, so it follows what a restarted dorvd has written.
std::string ClusterHome::resolveNode(const std::string &nameOrAddress) const {
  const auto hosts = ClusterHosts::read(file(HOSTS_FILE));
  if (!hosts) throw CliError("cannot read " + file(HOSTS_FILE) + " (is the cluster started?)");
  if (auto node = hosts->nodeOf(nameOrAddress)) return *node;
  throw CliError("'" + nameOrAddress + "' resolves to no node of the cluster in " + dir_);
}

std::unique_ptr<HubClient> ClusterHome::connectTo(const std::string &node) const {
  try {
    return HubClient::connectAsClient(file(SOCKET_FILE), node, "dorvctl");
  } catch (const HubError &e) {
    throw CliError(std::string(e.what()) + " (is the cluster started?)");
  }
}

// Works in two steps: it picks a candidate from the configuration, then asks dorvd through that
// node which node is up. Failing to connect is an error, while a failed listing just leaves the
// candidate as the answer.
std::pair<std::string, std::unique_ptr<HubClient>> ClusterHome::pickDefaultNode() const {
  std::string first;
  // The first node is only a stand-by until one in the domain is found. With a outside the domain
  // and b and c in it, a is noted first, then b replaces it and ends the loop.
  for (const NodeConfig &n : readConfig().nodes)
    if (first.empty() || n.inDomain) {
      first = n.name;
      if (n.inDomain) break;
    }
  if (first.empty()) throw CliError("the cluster in " + dir_ + " has no nodes");
  std::unique_ptr<HubClient> listing = connectTo(first);
  try {
    const std::string up =
        defaultNodeOf(decodeNodeListing(listing->request(CHANNEL_CONTROL, CONTROL_LIST_NODES, "").body));
    // The open connection was made for the first node and cannot serve as a client of another, so
    // it is dropped and the caller connects anew.
    if (!up.empty() && up != first) return {up, nullptr};
    return {first, std::move(listing)};
  } catch (const HubError &) {
    return {first, nullptr};  // the requests made as its client tell what is wrong
  }
}

std::string ClusterHome::defaultNode() const { return pickDefaultNode().first; }

std::unique_ptr<HubClient> ClusterHome::connect(const std::string &node) const {
  // Only a node given by the user goes through the hosts file; the default one already comes by
  // its name.
  if (!node.empty()) return connectTo(resolveNode(node));
  auto [name, connection] = pickDefaultNode();
  // Reuses the connection the listing was asked on, which saves a second one when the candidate is
  // the node to use.
  return connection ? std::move(connection) : connectTo(name);
}

std::string findDorvd() {
  // A set, non-empty variable wins without a check that the program exists; a wrong path shows up
  // when startDorvd tries to run it.
  if (const char *env = std::getenv("DORV_DORVD"); env && *env) return env;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // For a dorvctl in /b/cli the candidates are /b/cli/dorvd and /b/cli/../dorvd/dorvd; the latter
  // is returned as /b/dorvd/dorvd.
  for (const fs::path &p : {self / "dorvd", self / ".." / "dorvd" / "dorvd"})
    if (::access(p.c_str(), X_OK) == 0) return fs::weakly_canonical(p).string();
  if (const char *path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      fs::path p = fs::path(dir) / "dorvd";
      // An empty PATH entry is skipped, as it would turn into a name relative to the current
      // directory.
      if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
    }
  }
  throw CliError("dorvd not found (set DORV_DORVD)");
}

}  // namespace dorv_cli
