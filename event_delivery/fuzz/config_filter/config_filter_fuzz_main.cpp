// Fuzz target: a configuration text with filter lines, then events through the filters. The
// input is the configuration, a line "%%", and one event per line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "event_delivery/fuzz/FuzzHome.h"
#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzzHome();
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t split = input.find("\n%%\n");
  // Without the separator the whole input is configuration and the event text is empty. The 4
  // skipped characters are the separator with both its line ends.
  std::string config = input.substr(0, split), events = split == std::string::npos ? "" : input.substr(split + 4);
  writeFuzzFile("/f.conf", config.data(), config.size());
  if (common_agent_init("/f.conf", nullptr) != 0) return 0;
  agent_config *global = ac_global();
  agent_config *copy = ac_copy(global);
  // `<=` lets an empty text still give one empty event, and "x\n" gives "x" and an empty one;
  // start then passes the size and the loop ends.
  for (size_t start = 0; start <= events.size();) {
    size_t end = events.find('\n', start);
    if (end == std::string::npos) end = events.size();
    std::string event = events.substr(start, end - start);
    common_filter_event_l(nullptr, event.data(), static_cast<long>(event.size()), FILTER_SUBMISSION);
    common_filter_event_l(nullptr, event.data(), static_cast<long>(event.size()), FILTER_CACHE);
    // The descriptor only borrows the text, so `event` must outlive the call below.
    mok_event_descriptor descriptor{event.c_str(), static_cast<int>(event.size())};
    common_pre_filter_event(copy, &descriptor);
    start = end + 1;
  }
  ac_destroy(copy);
  return 0;
}
