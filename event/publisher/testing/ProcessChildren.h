#pragma once
// Finds a child process by its program name, for tests and benchmarks that stop or signal
// the extpublisher a publisher module started.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pub_testing {

// The first child of `parent` whose program is `name` ("extpublisher"), 0 when there is none.
inline pid_t childNamed(pid_t parent, const std::string &name) {
  std::error_code ignored;
  for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, program;
    char state = 0;
    pid_t parentOf = 0;
    if ((stat >> pid >> program >> state >> parentOf) && parentOf == parent && program == "(" + name + ")")
      return static_cast<pid_t>(std::stol(pid));
  }
  return 0;
}

}  // namespace pub_testing
