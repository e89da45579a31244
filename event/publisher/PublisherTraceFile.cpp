/*
 * Prepares the trace file in a fixed order: stale copies of the program end first, then the old
 * file is deleted, and only then do name, size and levels go to CTraceManager, where the first
 * refusal returns -1.
 */
#include <cstdio>
#include <string>

#include "event/publisher/PublisherSupport.h"
#include "platform/base/CTraceManager.h"

namespace {

constexpr size_t kPathLimit = 4095;
constexpr uint64_t kTraceFileSize = 0x40000;
constexpr const char *kTraceLevels = "*:Errors=255,*:Info=1";

// A setting already in force counts as success, so repeating the same setup is not a failure.
bool applied(int rc) {
  return rc == dorv_base::CTraceManager::SETTING_DONE || rc == dorv_base::CTraceManager::SETTING_IN_FORCE;
}

}  // namespace

int publisher_trace_init(const char *fileName) {
  char directory[kPathLimit + 1];
  const int length = std::snprintf(directory, sizeof directory, "/var/zv/%s/log/mc/%s", "IW", "VEK.Ombrel");
  // snprintf returns the length the full text needs, so a value above the limit reveals a cut
  // path.
  if (length < 0 || static_cast<size_t>(length) > kPathLimit) return -1;
  try {
    int ended = 0;
    publisher_cleanup_threads(nullptr, &ended);
    publisher_deleteFile(directory, fileName);
    std::string path = directory;
    if (path.back() != '/') path += '/';
    path += fileName != nullptr ? fileName : "";
    if (path.size() > kPathLimit) return -1;
    using dorv_base::CTraceManager;
    if (!applied(CTraceManager::setFileName(path.c_str()))) return -1;
    if (!applied(CTraceManager::setFileSize(kTraceFileSize))) return -1;
    if (!applied(CTraceManager::setLevels(kTraceLevels))) return -1;
    return 0;
  } catch (...) {
    publisher_trace_destroy();
    throw;
  }
}
