#include "daemon/peer/ReplaceConfig.h"

ReplaceConfig *gpReplaceConfig = nullptr;

int32_t ReplaceConfig::getReplaceConfigState() { return read(its_ReplaceConfig); }
void ReplaceConfig::setReplaceConfigState(int32_t state) { write(its_ReplaceConfig, state); }
bool ReplaceConfig::isInReplaceConfigMode() { return getReplaceConfigState() == REPLACE_ACTIVE; }
void ReplaceConfig::clearReplaceConfigMode() { setReplaceConfigState(REPLACE_NORMAL); }
void ReplaceConfig::setReplaceLead(int32_t lead) { write(its_ReplaceLead, lead); }
int32_t ReplaceConfig::getReplaceLead() { return read(its_ReplaceLead); }
void ReplaceConfig::setReplaceClient(int32_t client) { write(its_ReplaceClient, client); }
int32_t ReplaceConfig::getReplaceClient() { return read(its_ReplaceClient); }
void ReplaceConfig::setQelCfgClientId(uint64_t id) { write(its_QelCfgClientId, id); }
uint64_t ReplaceConfig::getQelCfgClient() { return read(its_QelCfgClientId); }
void ReplaceConfig::setTolvaCtrlDone(int32_t done) { write(tolvaCtrlDone, done != 0); }
bool ReplaceConfig::getTolvaCtrlDone() { return read(tolvaCtrlDone); }
void ReplaceConfig::cleanupRepCfgPeer() { setReplaceClient(0); }
