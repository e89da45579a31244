// Fuzz target: opening and reading an event cache over an arbitrary file of bounded size, then
// appending to it and reading it again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "event_delivery/cache/EventCache.h"
#include "event_delivery/fuzz/FuzzHome.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr size_t MAX_FILE = 1 << 17;

// A `packet` of 0 reads single events, any other value is passed on as the packet argument. A
// failed read does not move the position, so the step limit is what ends the loop then.
void drain(event_cache &cache, int packet) {
  for (int steps = 0; steps < 100000 && !cache_is_empty(&cache); ++steps) {
    char *copy = nullptr;
    int length = 0;
    int got = packet ? cache_get_curr_packet(&cache, packet, &copy, &length) : cache_get_curr_event(&cache, &copy, &length);
    if (got) {
      doFree(copy);
      cache_step_file_s(&cache, length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > MAX_FILE) return 0;
  const std::string dir = fuzzHome();
  writeFuzzFile("/cache", reinterpret_cast<const char *>(data), size);
  // Removed so that a file left by an earlier input cannot influence this run.
  std::remove((dir + "/cache.damaged").c_str());
  event_cache cache;
  cache.pCC = nullptr;
  cache_constructor(&cache);
  if (cache_open_file(&cache, "/cache", 8192, 1)) {
    // The input's size picks the variant, which keeps a run repeatable: size 1000 reads single
    // events and appends events of 4 letters and the end mark, 5 bytes.
    drain(cache, size % 3 ? 0 : 4096);
    const std::string event = std::string(size % 997 + 1, 'e') + '\x01';
    for (int i = 0; i < 20; ++i) {
      cache_append_event_l(&cache, event.data(), static_cast<int>(event.size()));
      cache_sync(&cache, 0);
    }
    drain(cache, 0);
  }
  cache_destructor(&cache);
  return 0;
}
