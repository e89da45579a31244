#pragma once
// extpublisher run by a test or a benchmark: its standard input a pipe of the caller, its
// standard output and errors in files, its exit status awaited with a bound.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace event_testing {

// Who the process's parent is. A test is no process of the simulated node (its initial
// environment has no node root), so a child of the test is listed as orphaned; a child of
// a shell started by the test has a live parent on the node; NONE orphans it for good.
enum class Parent { TEST, NONE, SHELL };

class ExtPublisherProcess {
 public:
  // program: the path of extpublisher; dir: where the output files go.
  ExtPublisherProcess(const std::string &program, const std::vector<std::string> &arguments, const std::string &dir,
                      Parent parent = Parent::TEST);
  ~ExtPublisherProcess();
  ExtPublisherProcess(const ExtPublisherProcess &) = delete;
  ExtPublisherProcess &operator=(const ExtPublisherProcess &) = delete;

  // Writes all bytes to the standard input (false when it is closed).
  bool write(const std::string &bytes);
  void closeInput();
  void signal(int number);
  // The exit status, 128 + the signal for a killed process; -1 when it did not end in time.
  int wait(std::chrono::seconds bound = std::chrono::seconds(30));
  // Running: present and not a zombie.
  bool alive() const;
  pid_t pid() const { return pid_; }
  std::string output() const;
  std::string errors() const;

 private:
  std::string out_, err_;
  int input_ = -1;
  pid_t pid_ = -1;
  bool orphan_ = false;
};

// Whether the process `pid` runs: present and not a zombie.
bool processRuns(pid_t pid);
// A whole file.
std::string readWhole(const std::string &path);

}  // namespace event_testing
