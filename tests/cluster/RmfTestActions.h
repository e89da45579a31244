#pragma once
// Class actions of the test resource manager (RmfTestManager_main.cpp) that its scenarios
// call, and the note it logs when it keeps a request.
#include <cstdint>

namespace rmf_cluster_test {

enum TestManagerAction : int32_t {
  BUILD_UPDATE = 100,
  APPLY_UPDATE = 101,
  VERSION = 102,
  HOLD = 103,
  CLIENT = 104,
};

inline constexpr const char *HOLD_NOTE = "holds a request";

}  // namespace rmf_cluster_test
