// The command gates, the registry-update gate and the version gates of the central object.
// Each answers from the flags as they are at the moment of the call.
#include "daemon/core/TOLVA.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/TOLVAMigration.h"

cmd_allowed_t TOLVA::cmdAllowed() const {
  const ClusterRole::View role = its_Role.snapshot();
  // Only the master runs the engine; a node that is not the master redirects commands to it.
  if (!role.inConfig || (role.master && !role.karvReady)) return CMD_TOO_EARLY;
  if (!role.inConfigQuorum) return CMD_NOT_INQUORUM;
  if (role.disconnected || its_UpdInvalid) return CMD_REPLICATE_ERR;
  if (its_CfgReplaceBin) return CMD_CONFIG_INPROCESS;
  if (its_InMigration) return CMD_MIGRATION_INPROCESS;
  if (its_NewCfgInit) return CMD_NEWCONFIG_INIT_INPROCESS;
  return CMD_OK;
}

cmd_allowed_t TOLVA::cmdAllowed2() const {
  const ClusterRole::View role = its_Role.snapshot();
  if (!role.inConfig) return CMD_TOO_EARLY;
  if (role.disconnected || its_UpdInvalid) return CMD_REPLICATE_ERR;
  if (its_CfgReplaceBin) return CMD_CONFIG_INPROCESS;
  if (its_InMigration) return CMD_MIGRATION_INPROCESS;
  return CMD_OK;
}

bool TOLVA::updAllowed(bool wqt) const {
  const ClusterRole::View role = its_Role.snapshot();
  if (!role.inCluster || !role.master) return false;
  if (wqt) return !its_UpdInvalid;
  return cmdAllowed2() == CMD_OK && its_InSession;
}

bool TOLVA::codeEnabled(uint32_t code) const { return gActiveTOLVA_VN.load() >= code; }

int16_t TOLVA::swap16(int16_t value) {
  auto bits = static_cast<uint16_t>(value);
  return static_cast<int16_t>(static_cast<uint16_t>((bits << 8) | (bits >> 8)));
}

int32_t TOLVA::swap32(int32_t value) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value))); }

bool TOLVA::equivTOLVAVersions(uint32_t code) const {
  return TOLVAMigration::equivVersions(gActiveTOLVA_VN.load(), code);
}
