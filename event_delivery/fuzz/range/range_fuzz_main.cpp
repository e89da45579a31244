// Fuzz target: port-range lists from arbitrary text, walked from first to last port.
#include <cstddef>
#include <cstdint>
#include <string>

#include "event_delivery/ipc/RangeList.h"
#include "event_delivery/lib/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  unsigned short *list = range_new(text.c_str());
  long steps = 0;
  for (unsigned short port = range_first(list); port && steps < 70000; port = range_next(list, port)) ++steps;
  range_valid(text.c_str());
  doFree(list);
  return 0;
}
