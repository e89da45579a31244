#pragma once
// The replace-configuration state of the daemon (global gpReplaceConfig): 0 normal, 1 a
// configuration is being replaced, 2 after a replacement was aborted; carried in every
// group state value and tested by the command gates.
#include <cstdint>
#include <mutex>

class ReplaceConfig {
 public:
  enum State : int32_t { NORMAL = 0, REPLACING = 1, ABORTED = 2 };

  ReplaceConfig() = default;

  int32_t getReplaceConfigState() const;
  void setReplaceConfigState(int32_t state);
  bool isInReplaceConfigMode() const;
  // Forgets the node that drives the replacement.
  void cleanupRepCfgPeer();
  void setRepCfgPeer(uint32_t peer);
  uint32_t getRepCfgPeer() const;

 private:
  int32_t its_State = NORMAL;
  uint32_t its_Peer = 0;
  mutable std::mutex its_Lock;  // guards both fields
};

extern ReplaceConfig *gpReplaceConfig;
