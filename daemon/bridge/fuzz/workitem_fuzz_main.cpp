// Fuzz target of the bridge's work-item checks: an input the three header checks refuse is
// answered RC_NOGO and leaves the engine, its lock, the vector and the bridge's result and
// pending synchronisation as they were; an accepted one is not run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "engine/facade/Zel_KARVE.h"

namespace {

class QuietDaemon : public BridgeHost {
 public:
  void log(const char *) override {}
  void eventlog(const char *) override {}
  void clusterIsEmpty(uint32_t) override {}
};

TOLVA_KARV &bridge() {
  static QuietDaemon daemon;
  static TOLVA_KARV made(&daemon);
  static const bool marked = (made.setRc(RC_SNO), true);
  (void)marked;
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TOLVA_KARV &karv = bridge();
  std::vector<unsigned char> vector(data, data + size);
  const char *refusal = nullptr;
  if (size > UINT32_MAX || TOLVA_KARV::workitemAcceptable(vector.data(), static_cast<uint32_t>(size), refusal))
    return 0;
  if (karv.executeWorkitem(vector.data(), static_cast<uint32_t>(size), nullptr, nullptr, nullptr) != RC_NOGO)
    std::abort();
  if (karv.getRc() != RC_SNO || !karv.configSyncNeeded() || !std::equal(vector.begin(), vector.end(), data))
    std::abort();
  if (karv.facade()->ObtainLock(0) != 0) std::abort();
  karv.facade()->ReleaseLock();
  return 0;
}
