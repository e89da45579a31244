#pragma once
// What the engine bridge needs of the daemon around it: the central object's trace of the
// bridge's narration, and the cluster's start and stop marks that an empty cluster sets.
// The central object implements it; a bridge without one writes its lines to standard
// output.
#include <cstdint>

class BridgeHost {
 public:
  virtual void log(const char *text) = 0;
  virtual void eventlog(const char *text) = 0;
  // False for a host that drops every line of log and eventlog: the bridge composes none.
  virtual bool keepsNarration() const { return true; }
  // TOLVA::clusterIsEmpty: 0 stopped, 1 started, 2 stopping.
  virtual void clusterIsEmpty(uint32_t mode) = 0;

 protected:
  ~BridgeHost() = default;
};
