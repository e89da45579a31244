#include "daemon/core/ReplaceConfig.h"

ReplaceConfig *gpReplaceConfig = nullptr;

int32_t ReplaceConfig::getReplaceConfigState() const {
  std::lock_guard<std::mutex> lock(its_Lock);
  return its_State;
}

void ReplaceConfig::setReplaceConfigState(int32_t state) {
  std::lock_guard<std::mutex> lock(its_Lock);
  its_State = state;
}

bool ReplaceConfig::isInReplaceConfigMode() const { return getReplaceConfigState() == REPLACING; }

void ReplaceConfig::cleanupRepCfgPeer() { setRepCfgPeer(0); }

void ReplaceConfig::setRepCfgPeer(uint32_t peer) {
  std::lock_guard<std::mutex> lock(its_Lock);
  its_Peer = peer;
}

uint32_t ReplaceConfig::getRepCfgPeer() const {
  std::lock_guard<std::mutex> lock(its_Lock);
  return its_Peer;
}
