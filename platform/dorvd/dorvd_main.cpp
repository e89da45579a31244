// dorvd: one process that plays the network and platform services of every node of a
// simulated cluster whose home is the given directory.
//
//   dorvd --home <dir>
//
// Reads <dir>/cluster.conf and <dir>/daemons.conf (ClusterConfig.h, DaemonConfig.h),
// serves <dir>/dorvd.sock, logs to <dir>/dorvd.log, starts every node and runs until it is
// told to stop (dorvctl stop, SIGTERM).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/dorvd/internal/ControlService.h"
#include "platform/dorvd/internal/GsService.h"
#include "platform/dorvd/internal/RmfService.h"
#include "platform/dorvd/internal/SessionService.h"
#include "platform/dorvd/internal/SimulatedCluster.h"
#include "platform/dorvd/internal/WqtService.h"
#include "platform/hubclient/HubEnv.h"

using namespace dorv_hub;
namespace fs = std::filesystem;

namespace {

// The starter's readiness pipe, kept from every child.
int takeReadyPipe() {
  const char *text = std::getenv(READY_FD_ENV);
  if (!text) return -1;
  int fd = std::atoi(text);
  ::unsetenv(READY_FD_ENV);
  if (fd <= 2 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return -1;
  return fd;
}

int serve(const fs::path &home) {
  std::ifstream clusterFile(home / CLUSTER_FILE);
  if (!clusterFile) throw std::runtime_error("no " + (home / CLUSTER_FILE).string());
  ClusterConfig config;
  try {
    config = parseClusterConfig(clusterFile);
  } catch (const ConfigError &e) {
    throw std::runtime_error(std::string(CLUSTER_FILE) + " " + e.what());
  }
  std::vector<DaemonConfig> daemons;
  if (std::ifstream daemonsFile(home / DAEMONS_FILE); daemonsFile) {
    try {
      daemons = parseDaemonConfig(daemonsFile, config);
    } catch (const ConfigError &e) {
      throw std::runtime_error(std::string(DAEMONS_FILE) + " " + e.what());
    }
  }
  int ready = takeReadyPipe();
  fs::path stopqel = fs::read_symlink("/proc/self/exe").parent_path() / "stopqel";

  EventLog log((home / LOG_FILE).string());
  TimerQueue timers;
  HubServer server((home / SOCKET_FILE).string(), log, timers);
  server.setHelloTimeout(std::chrono::milliseconds(config.helloTimeoutMs));
  server.listen();  // first: a second dorvd for the home stops here, touching nothing
  // Where the daemon expects them, as system paths under the node root.
  const std::vector<NodeFile> nodeFiles = {
      {"usr/sbin/dorv/bin/stopqel", stopqel.string()},
      {"usr/sbin/dorv/bin/TOLVA_LOGIC.DVS", DORVD_ENGINE_FILE},
      {"usr/sbin/dorv/bin/extpublisher", DORVD_EXTPUBLISHER},
      {"usr/sbin/dorv/lib/libWQTPublisher.so", DORVD_WQT_PUBLISHER},
      {"usr/sbin/dorv/lib/libMOKPublisher.so", DORVD_MOK_PUBLISHER},
      {"usr/share/dorv/ors", DORVD_CODE_SET_TABLES},
      {"usr/share/dorv/nls", DORVD_CATALOGUES}};
  SimulatedCluster cluster(home.string(), config, daemons, nodeFiles, server, timers, log);
  SessionService session(cluster, log);
  ControlService control(home.string(), cluster, server, log);
  GsService groupServices(cluster, server, timers, log);
  cluster.addObserver(&groupServices);
  RmfService resourceManagers(cluster, server, timers, log);
  WqtService wqt(home.string(), cluster, resourceManagers, server, timers, log);
  resourceManagers.onAnnounce([&wqt](const std::set<std::string> &classes) { wqt.classesAnnounced(classes); });
  cluster.addObserver(&wqt);
  server.setService(CHANNEL_SESSION, &session);
  server.setService(CHANNEL_CONTROL, &control);
  server.setService(CHANNEL_SUBSYSTEM, &cluster.controller());
  server.setService(CHANNEL_GROUP_SERVICES, &groupServices);
  server.setService(CHANNEL_RMF, &resourceManagers);
  server.setService(CHANNEL_WQT, &wqt);
  server.onChildExit([&] { cluster.controller().reapChildren(); });
  bool terminating = false;
  server.onTerminate([&] {
    if (terminating) return;
    terminating = true;
    log.write("termination signal: cluster stopping");
    cluster.shutdown([&] {
      log.write("cluster stopped");
      server.stop();
    });
  });
  log.write("dorvd " + std::to_string(::getpid()) + " serves cluster " + config.clusterName +
            " in " + home.string());
  cluster.startAll();
  if (ready >= 0) {
    [[maybe_unused]] ssize_t n = ::write(ready, "ready\n", 6);
    ::close(ready);
  }
  server.run();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "--home") != 0) {
    std::cerr << "usage: dorvd --home <cluster home>\n";
    return 2;
  }
  try {
    return serve(fs::canonical(argv[2]));
  } catch (const std::exception &e) {
    std::cerr << "dorvd: " << e.what() << "\n";
    return 1;
  }
}
