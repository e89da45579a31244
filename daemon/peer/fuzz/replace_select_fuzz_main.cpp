#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/peer/ReplaceSelectName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view select(reinterpret_cast<const char *>(data), size);
  if (auto name = replaceSelectName(select)) {
    // A name found lies inside the input, between its quotes.
    if (name->size() + 8 > size || select.find(*name) == std::string_view::npos) std::abort();
  }
  // Each value compared lies inside the input, after its attribute.
  for (const std::string &value : replaceSelectValues(select, "ManagedResource", true))
    if (value.size() + 17 > size || select.find(value) == std::string_view::npos) std::abort();
  return 0;
}
