#pragma once
// The test event console run as a child of a test: started on a port (0: any free one) with
// its output file in a directory of the test, restarted on the same port, stopped in order
// (SIGTERM) or killed, its events and summary read back.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "event_delivery/testing/ChildProcess.h"

namespace event_testing {

class ConsoleProcess {
 public:
  // program: the path of test_event_console; dir: where its output and summary files go.
  ConsoleProcess(std::string program, std::string dir, std::vector<std::string> options = {});

  // Starts the console (on its last port once it ran); false when it did not report a port.
  bool start();
  unsigned short port() const { return port_; }
  // SIGTERM and the exit status.
  int stop();
  void kill();
  ChildProcess &process() { return *process_; }
  bool running() const { return process_ && process_->running(); }

  // The event lines written so far: "<connection> <event>".
  std::vector<std::string> lines() const;
  // The event texts, without the connection numbers.
  std::vector<std::string> events() const;
  bool waitForEvents(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) const;
  // The last summary written (text "name value" lines); the value of one name.
  std::string summary() const;
  long counted(const std::string &name) const;
  std::string outputPath() const { return dir_ + "/console.out"; }

 private:
  std::string program_, dir_;
  std::vector<std::string> options_;
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace event_testing
