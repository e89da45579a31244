#pragma once
// What the socket benchmarks share: a test event console of the build tree started in the
// benchmark's node, the count of the event lines it wrote so far (read incrementally), and
// send handles over socket channels to consoles.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/LineCounter.h"
#include "bench/event_delivery/BenchNode.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/testing/ConsoleProcess.h"

inline std::unique_ptr<event_testing::ConsoleProcess> benchConsole(const std::string &name, unsigned short port = 0) {
  const std::string dir = benchNode().at("/var/" + name);
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir + "/console.out");
  std::vector<std::string> options;
  if (port) options = {"--port", std::to_string(port)};
  auto console = std::make_unique<event_testing::ConsoleProcess>(TEST_EVENT_CONSOLE, dir, options);
  return console->start() ? std::move(console) : nullptr;
}

// A send handle over the console ports given, one channel each, with the extra keys.
inline mok_handle *socketSender(const std::string &name, const std::vector<unsigned short> &ports,
                                const std::string &extra) {
  std::string config = "TransportList=t\ntType=SOCKET\ntChannels=", channels;
  for (size_t i = 0; i < ports.size(); ++i) {
    const std::string id = "c" + std::to_string(i);
    config += (i ? "," : "") + id;
    channels += id + "ServerLocation=127.0.0.1\n" + id + "Port=" + std::to_string(ports[i]) + "\n";
  }
  benchNode().write("/etc/" + name + ".conf", config + "\n" + channels + extra);
  return mok_create_handle_c(("/etc/" + name + ".conf").c_str(), nullptr, 0, 0, 2, 0);
}
