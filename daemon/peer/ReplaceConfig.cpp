#include "daemon/peer/ReplaceConfig.h"

ReplaceConfig *gpReplaceConfig = nullptr;

int32_t ReplaceConfig::getReplaceConfigState() {
  std::lock_guard lock(its_Lock);
  return its_ReplaceConfig;
}

void ReplaceConfig::setReplaceConfigState(int32_t state) {
  std::lock_guard lock(its_Lock);
  its_ReplaceConfig = state;
}

bool ReplaceConfig::isInReplaceConfigMode() {
  std::lock_guard lock(its_Lock);
  return its_ReplaceConfig == REPLACE_ACTIVE;
}

void ReplaceConfig::clearReplaceConfigMode() { setReplaceConfigState(REPLACE_NORMAL); }

void ReplaceConfig::setReplaceLead(int32_t lead) {
  std::lock_guard lock(its_Lock);
  its_ReplaceLead = lead;
}

int32_t ReplaceConfig::getReplaceLead() {
  std::lock_guard lock(its_Lock);
  return its_ReplaceLead;
}

void ReplaceConfig::setReplaceClient(int32_t client) {
  std::lock_guard lock(its_Lock);
  its_ReplaceClient = client;
}

int32_t ReplaceConfig::getReplaceClient() {
  std::lock_guard lock(its_Lock);
  return its_ReplaceClient;
}

void ReplaceConfig::setQelCfgClientId(uint64_t id) {
  std::lock_guard lock(its_Lock);
  its_QelCfgClientId = id;
}

uint64_t ReplaceConfig::getQelCfgClient() {
  std::lock_guard lock(its_Lock);
  return its_QelCfgClientId;
}

void ReplaceConfig::setTolvaCtrlDone(int32_t done) {
  std::lock_guard lock(its_Lock);
  tolvaCtrlDone = done != 0;
}

bool ReplaceConfig::getTolvaCtrlDone() {
  std::lock_guard lock(its_Lock);
  return tolvaCtrlDone;
}

void ReplaceConfig::cleanupRepCfgPeer() { setReplaceClient(0); }
