#pragma once
// A node root for the event-console benchmarks: extpublisher and a program that drains its
// input, the code-set tables, and a silent publisher trace; the modules' file written on
// demand. Removed at the end.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/publisher/BenchShared.h"

struct ChainNode {
  ChainNode() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("pubchain_" + std::to_string(::getpid()));
    fs::create_directories(root / "usr/sbin/dorv/bin");
    fs::create_directories(root / "etc/Ostrel/mok");
    fs::create_symlink(EXTPUBLISHER, root / "usr/sbin/dorv/bin/extpublisher");
    fs::create_symlink("/bin/cat", root / "usr/sbin/dorv/bin/drain");
    std::ofstream(root / "etc/Ostrel/mok/drain.conf") << "drain\n";
    ::setenv("DORV_NODE_ROOT", root.c_str(), 1);
    ::setenv("ORSDIR", ED_BENCH_ORSDIR, 1);
    ::setenv("ORS_CODESET", "ISO8859-1", 1);
    quietPublisherHost();
  }
  ~ChainNode() { std::filesystem::remove_all(root); }
  ChainNode(const ChainNode &) = delete;
  ChainNode &operator=(const ChainNode &) = delete;

  void modules(const std::string &text) { std::ofstream(root / "etc/Ostrel/mok/qelPublisher.conf") << text; }
  // The socket transport to a console on this host's port, with or without a file cache. The
  // cache holds a whole iteration's burst: a full ring drops its oldest events.
  void adapter(unsigned short port, bool cache) {
    std::filesystem::create_directories(root / "var/cache");
    std::ofstream(root / "etc/Ostrel/mok/adapter.conf")
        << "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" << port
        << "\ncPortMapper=NO\nConnectionMode=CO\n"
        << (cache ? "BufferEvents=YES\nBufEvtPath=/var/cache/events\nBufEvtMaxSize=16384\n" : "BufferEvents=NO\n");
  }

  std::filesystem::path root;
};

inline ChainNode &chainNode() {
  static ChainNode instance;
  return instance;
}
