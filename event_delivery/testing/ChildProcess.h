#pragma once
// A program run by a test: its standard output read line by line with a bound, signals, and
// its exit status. The child is killed when the object goes.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace event_testing {

class ChildProcess {
 public:
  // Starts argv[0] with argv; `environment` entries ("NAME=value") are added to this
  // process's environment.
  explicit ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // The next line of standard output, without its newline; false when none came in time.
  bool readLine(std::string &line, std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Reads lines until one equals `text`.
  bool waitForLine(const std::string &text, std::chrono::milliseconds bound = std::chrono::seconds(10));
  void signal(int number);
  // Waits for the end: the exit status, 128 + the signal for a killed child, -1 when it did
  // not end in time.
  int wait(std::chrono::milliseconds bound = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace event_testing
