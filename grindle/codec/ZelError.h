#pragma once
// The failure text of the engine-file library's C calls. A call that fails returns its
// failure value and leaves the reason here, per thread: the text stays until the next
// failure of a call on the same thread, and is empty before the first.
#include <string>

extern "C" const char *zel_lastError(void);

namespace ZelGrindle {

// Records the reason of a failing call on this thread.
void setLastError(const std::string &text);

// Runs a call's body: an exception it throws (also a failed allocation) becomes the
// thread's failure text and the call's `failed` result.
template <class Result, class Body>
Result guardedCall(Result failed, Body &&body) noexcept {
  try {
    return body();
  } catch (const std::exception &error) {
    setLastError(error.what());
  } catch (...) {
    setLastError("unknown failure");
  }
  return failed;
}

}  // namespace ZelGrindle
