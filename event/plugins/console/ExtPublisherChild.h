#pragma once
// One extpublisher process of the event-console module: started with posix_spawn, its
// standard input a pipe from the daemon, its output and errors appended to a file, no other
// descriptor of the daemon, an environment without the hub token, in the daemon's process
// group (a killed node ends it too).
#include <sys/types.h>

#include <chrono>
#include <string>

namespace console_publisher {

struct Launch {
  std::string program;        // path of extpublisher
  std::string configuration;  // its first argument, the adapter configuration
  std::string name;           // its second argument, the module's name
  std::string output;         // file of its output and errors
  std::string codeSetTables;  // ORSDIR when the daemon's environment has none
};

class ExtPublisherChild {
 public:
  explicit ExtPublisherChild(Launch launch) : launch_(std::move(launch)) {}
  ~ExtPublisherChild();
  ExtPublisherChild(const ExtPublisherChild &) = delete;
  ExtPublisherChild &operator=(const ExtPublisherChild &) = delete;

  // Starts a process; false, with the reason, when it cannot.
  bool start(std::string *why);
  // Whether a started process still runs; one that ended is reaped.
  bool running();
  enum class Written { ALL, NO_ROOM, ENDED };
  // Writes the record whole once its input has room for all of it, waiting at most
  // `timeout` for that room: NO_ROOM (nothing written) when it does not read in time, ENDED
  // when it has ended (or stalls halfway through the record).
  Written write(const std::string &bytes, std::chrono::milliseconds timeout);
  // Closes its input and waits at most `drain` for it to end, then sends SIGTERM and after
  // `grace` SIGKILL; reaped in the end.
  void stop(std::chrono::milliseconds drain, std::chrono::milliseconds grace);
  // Ends it at once (SIGKILL) and reaps it.
  void kill();
  pid_t pid() const { return pid_; }

 private:
  // Waits at most `timeout` for the process to end; true when it was reaped.
  bool awaitExit(std::chrono::milliseconds timeout);
  void closePipe();

  Launch launch_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int pipe_ = -1;
};

}  // namespace console_publisher
