#pragma once
// Starts a program of a node: its own process group (so a node kill reaches its children
// too), the node's network namespace when it has one, the node's root as working directory,
// the node's identity added to dorvd's environment, output appended to a file, nothing else
// inherited.
#include <sys/types.h>

#include <string>
#include <vector>

namespace dorv_hub {

struct LaunchPlan {
  std::vector<std::string> argv;         // program and arguments
  std::vector<std::string> environment;  // "NAME=value" entries added or replaced
  std::string workingDirectory;
  std::string outputPath;                // stdout and stderr, appended
  int networkNamespace = -1;             // entered before exec when >= 0
};

// The child's pid; throws std::runtime_error when no process could be made. A program
// that cannot enter its network namespace or be executed ends with status 127 after
// writing why to its output.
pid_t launch(const LaunchPlan &plan);

// Random hex text of `bytes` bytes from the system's random source.
std::string randomHex(size_t bytes);

}  // namespace dorv_hub
