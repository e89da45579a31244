#pragma once
// The central object as the engine bridge's host: its trace of the bridge's narration and
// the start and stop marks an empty cluster sets.
#include "daemon/bridge/BridgeHost.h"

class TOLVA;

class TOLVABridgeHost : public BridgeHost {
 public:
  explicit TOLVABridgeHost(TOLVA &tolva) : tolva_(tolva) {}
  virtual ~TOLVABridgeHost() = default;

  void log(const char *text) override;
  void eventlog(const char *text) override;
  // The narration goes to the daemon's trace: none is kept while its Info records are off.
  bool keepsNarration() const override;
  void clusterIsEmpty(uint32_t mode) override;

 private:
  TOLVA &tolva_;
};
