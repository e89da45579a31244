#pragma once
// The releases this daemon knows and the version rules of a migration: which active
// versions the installed code can run, which the cluster platform can carry, the active
// version of a cluster that has none yet, and the start of a migration by a MIGRATE_MSGID
// message. The table is read-only after construction.
//
// For tests only: the environment variable named by INSTALLED_VERSION_TEST_VARIABLE, when
// it holds a version text "V.R.M.F", stands in for the installed version of the migration
// objects made while it is set, so that tests can run members of different releases. The
// daemon's own start-up never sets it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "daemon/peer/MigrationHost.h"
#include "daemon/peer/PeerVersions.h"
#include "platform/base/CuError.h"

struct tolva_version_dependency {
  uint32_t id;
  const char *tolva_version;
  uint32_t dorvid;
  const char *dorv_version;
  uint16_t gs_client_version;
  const uint32_t *incompatible_list;  // zero-terminated, or null
  uint32_t variety_ResourceGroup;
  uint32_t variety_ManagedResource;
  uint32_t variety_ManagedRelationship;
  uint32_t variety_Equivalency;
  uint32_t variety_TOLVAControl;
};

class TOLVAMigration {
 public:
  static constexpr const char *INSTALLED_VERSION_TEST_VARIABLE = "VEK_OMBREL_TEST_INSTALLED_VERSION";

  explicit TOLVAMigration(MigrationHost *host = nullptr);

  const tolva_version_dependency *locateIVN(uint32_t version) const;
  // The installed code can run `avn`.
  bool isCompatible(uint32_t avn) const;
  // The cluster platform's active version (gDORVActiveVersion) can carry `avn`.
  bool isDORVCompatible(uint32_t avn) const;
  // The active version of a cluster that has none yet.
  uint32_t getInitialAVN(bool isR11) const;
  // Starts a migration to `inputAVN` (0: the migration chooses); `op` 1 forces it.
  cu_error_t *completeMigration(uint32_t op, uint32_t inputAVN);

  uint32_t getTOLVAInstallVersionNum() const { return its_OurInstallVersion; }
  const char *getTOLVAInstallVersionStr() const { return its_OurIVN_STR; }
  void setTimeOutValue(uint32_t seconds) { itsTimeOutValue = seconds; }
  uint32_t getTimeOutValue() const { return itsTimeOutValue; }
  bool isForced() const { return its_force; }

  static uint32_t cvtVersionToNumeric(const char *text);
  static bool equivVersions(uint32_t v1, uint32_t v2);

  // The rows of the table, in order.
  static const std::vector<tolva_version_dependency> &table();

 private:
  MigrationHost *its_Host;
  std::map<uint32_t, const tolva_version_dependency *> mapIVN;
  bool its_force = false;
  uint32_t its_OurInstallVersion;
  char its_OurIVN_STR[16];
  uint32_t itsTimeOutValue = 2;
};

// The release-migration object, made by the central object's constructor.
extern TOLVAMigration *gpTOLVAMigration;
