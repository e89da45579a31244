// The control class's CompleteMigration action: the checks of the new active version and of
// the members, then the migration's start.
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ControlActionInput.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/TOLVAMigration.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

constexpr int ERROR_MIGRATION = 0x1000f;
// The only option besides 0: it waives the comparison of member and node counts. Larger values are
// refused.
constexpr uint32_t OPTION_FORCE = 1;

// The method's name is written out because __func__ would give the name of this helper instead.
cu_error_t *migrationError(int message, const char *text) {
  return pkgError(ERROR_MIGRATION, message, "TOLVAControlRccp::completeMigration", __LINE__, __FILE__, nullptr, text);
}

}  // namespace

// Checks the version first, then the members, and starts the migration only when nothing objects.
// An answer of 0 means either that it was started or that the requested version is already active.
void TOLVAControlRccp::completeMigration(dorv_rmf2v::RMActionResponse *response, int32_t,
                                         const zv_structured_data_t *input, const char *name) {
  if (!hasShape(input, {ZV_UINT32, ZV_CHAR_PTR, ZV_UINT32})) return answerActionError(response, actionInputError(name));
  const uint32_t options = input->elements[0].value.u32;
  // A null text counts as an empty one, and an empty one skips all version checks.
  const char *text = input->elements[1].value.text != nullptr ? input->elements[1].value.text : "";
  const uint32_t timeOut = input->elements[2].value.u32;
  TOLVAMigration *migration = gpTOLVAMigration;
  if (migration == nullptr) return answerActionError(response, actionInputError(name));
  // Filled in by checkNewActiveVersion(). It stays 0 when no version was given, and the migration
  // is then started with 0.
  uint32_t code = 0;
  if (*text != '\0') {
    const uint32_t active = gActiveTOLVA_VN.load();
    // Only VERSION_OK leaves the switch; every other result answers the request and returns.
    switch (checkNewActiveVersion(text, active, migration->getTOLVAInstallVersionNum(), code)) {
      case version_check_t::VERSION_TOO_LONG:
        return answerActionError(response, actionInputError(name));
      case version_check_t::VERSION_NOT_TEXT:
        return answerActionError(response, migrationError(MSG_VERSION_RANGE, text));
      case version_check_t::VERSION_OUT_OF_BOUNDS:
        // The message names the rejected text together with the installed and the active version.
        return answerActionError(response, pkgError(ERROR_MIGRATION, MSG_VERSION_BOUNDS, __func__, __LINE__, __FILE__,
                                                    nullptr, text, migration->getTOLVAInstallVersionStr(),
                                                    versionText(active).c_str()));
      case version_check_t::VERSION_CURRENT:
        traceInfo(1, "TOLVAControlRccp::completeMigration() already at %s", text);
        return answerActionOutput(response, dorv_rmf2v::RMMakeSdImm(1, {dorv_rmf2v::RMImmU32(0)}));
      case version_check_t::VERSION_OK:
        break;
    }
    // Both tests look at the requested version's number, and each has its own message, so the
    // client learns which of them failed.
    if (!migration->isCompatible(code)) return answerActionError(response, migrationError(MSG_IVN_INCOMPATIBLE, text));
    if (!migration->isDORVCompatible(code))
      return answerActionError(response, migrationError(MSG_DORV_INCOMPATIBLE, text));
  }
  // 0 means that the request sets no time-out and the present one stays.
  if (timeOut != 0) migration->setTimeOutValue(timeOut);
  TOLVA &tolva = *getTOLVA();
  // With 3 members joined out of 4 nodes, option 0 is refused with both counts in the message,
  // while option 1 goes on.
  if (options != OPTION_FORCE) {
    const int32_t members = tolva.getMemberCount(), nodes = tolva.getTotalNodeCnt();
    if (members != nodes)
      return answerActionError(response, pkgError(ERROR_MIGRATION, MSG_MEMBER_COUNT, __func__, __LINE__, __FILE__,
                                                  nullptr, members, nodes));
  }
  if (options > OPTION_FORCE) return answerActionError(response, actionInputError(name));
  if (cu_error_t *error = migration->completeMigration(options, code)) return answerActionError(response, error);
  answerActionOutput(response, dorv_rmf2v::RMMakeSdImm(1, {dorv_rmf2v::RMImmU32(0)}));
}
