// Fuzz target: the evaluation of a received payload into events, with and without a maximum
// event length taken from the input's first byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "event_delivery/ipc/server/Evmsg.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"

namespace {

char *copyOf(const std::uint8_t *data, size_t size) {
  auto *bytes = static_cast<char *>(doMalloc(size ? size : 1));
  memcpy(bytes, data, size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  static const int initialised = mok_utf8_init(nullptr);
  (void)initialised;
  const long maximum = data[0];
  const long length = static_cast<long>(size - 1);
  long out = 0;
  doFree(evmsg_evaluate(copyOf(data + 1, size - 1), length, maximum, &out));
  doFree(evmsg_evaluate_wb(copyOf(data + 1, size - 1), length, maximum, &out));
  int status = 0;
  evmsg_evaluate_int(reinterpret_cast<const char *>(data + 1), length, maximum, &status);
  return 0;
}
