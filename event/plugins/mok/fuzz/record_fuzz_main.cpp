// Fuzz target of the stream reader's record splitter: any stream, in chunks chosen by the
// input's first byte, gives only records within the limit, without separators or NUL
// bytes, and the same records whatever the chunking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "event/plugins/mok/RecordSplitter.h"

namespace {

std::vector<std::string> split(const char *bytes, size_t size, size_t chunk) {
  RecordSplitter splitter(64);
  std::vector<std::string> records;
  for (size_t at = 0; at < size; at += chunk)
    splitter.feed(bytes + at, std::min(chunk, size - at), [&](std::string_view record) {
      if (record.empty() || record.size() > 64 || record.find('\0') != std::string_view::npos ||
          record.find(RecordSplitter::SEPARATOR) != std::string_view::npos)
        std::abort();
      records.emplace_back(record);
      return true;
    });
  splitter.finish();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] % 17 + 1;
  const char *bytes = reinterpret_cast<const char *>(data + 1);
  if (split(bytes, size - 1, chunk) != split(bytes, size - 1, size)) std::abort();
  return 0;
}
