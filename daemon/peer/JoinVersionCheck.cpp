/*
 * Chooses the active version a joining node takes, from its installed version, the version in its
 * registry and the one in the group's state, or fills in the message and text with which the
 * caller ends the daemon.
 */
#include "daemon/peer/internal/JoinVersionCheck.h"

#include "daemon/support/OmbrelSysMsg.h"

namespace {
std::string pair(const char *first, uint32_t a, const char *second, uint32_t b) {
  return std::string(first) + " (" + versionText(a) + "), " + second + " (" + versionText(b) + ")";
}
}  // namespace

JoinVersionOutcome verifyJoinVersion(const TOLVAMigration &migration, uint32_t registryAVN, bool haveState,
                                     uint32_t stateAVN) {
  const uint32_t ivn = migration.getTOLVAInstallVersionNum();
  JoinVersionOutcome out;
  const bool stateUnset = haveState && (stateAVN == 0 || stateAVN == 1);
  if (registryAVN == 0) {
    if (!haveState) {
      out.avn = migration.getInitialAVN(false);
      out.replicateNeeded = true;
    } else if (stateAVN > ivn) {
      out.exitMessage = SYSMSG_IVN_LOWER;
      out.exitText = pair("IVN", ivn, "AVN", stateAVN);
      return out;
    } else if (stateUnset) {
      out.avn = migration.getInitialAVN(true);
    } else {
      out.avn = stateAVN;
    }
  } else if (registryAVN > ivn) {
    out.exitMessage = SYSMSG_AVN_ABOVE_IVN;
    out.exitText = pair("IVN", ivn, "AVN", registryAVN);
    return out;
  } else if (!haveState || stateUnset) {
    out.avn = registryAVN;
  } else if (stateAVN >= registryAVN) {
    out.avn = stateAVN;
  } else {
    // With installed version 9 and registry version 5, a group state of 7 gives 7, while a group
    // state of 3 ends here.
    out.exitMessage = SYSMSG_AVN_ABOVE_GAVN;
    out.exitText = pair("AVN", registryAVN, "GAVN", stateAVN);
    return out;
  }
  if (!migration.isCompatible(out.avn)) {
    // The rejected version stays in avn, so a caller must test exitMessage before it uses avn.
    out.exitMessage = SYSMSG_IVN_INCOMPATIBLE;
    out.exitText = pair("IVN", ivn, "AVN", out.avn);
  }
  return out;
}
