/*
 * Answers version questions from a fixed table that pairs each release with the platform version
 * it needs, and starts a migration. The constructor settles the installed version and indexes the
 * rows by id; the compatibility checks and getInitialAVN then compare against those and the global
 * active versions. completeMigration publishes the proposed version in a global and sends it to
 * the group through the host.
 */
#include "daemon/peer/TOLVAMigration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemon/peer/Message.h"

TOLVAMigration *gpTOLVAMigration = nullptr;

namespace {
// One byte per part, so vn(1, 2, 0, 3) is 0x01020003 and plain integer comparison orders versions
// correctly while each part stays below 256.
constexpr uint32_t vn(uint32_t v, uint32_t r, uint32_t m, uint32_t f) { return v << 24 | r << 16 | m << 8 | f; }

struct Range {
  uint32_t low, high;
};
constexpr Range equivVerRanges[] = {{0x01010100, 0x0101FFFF}, {0x01020000, 0x010200FF}};

const Range *rangeOf(uint32_t v) {
  for (const Range &r : equivVerRanges)
    if (v >= r.low && v <= r.high) return &r;
  return nullptr;
}
}  // namespace

const std::vector<tolva_version_dependency> &TOLVAMigration::table() {
  static const std::vector<tolva_version_dependency> rows = {
      {vn(1, 1, 1, 0), "1.1.1.0", vn(2, 3, 1, 0), "2.3.1.0", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 1, 1, 1), "1.1.1.1", vn(2, 3, 1, 2), "2.3.1.2", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 1, 2, 0), "1.1.2.0", vn(2, 3, 1, 4), "2.3.1.4", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 1, 2, 1), "1.1.2.1", vn(2, 3, 1, 5), "2.3.1.5", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 1, 3, 0), "1.1.3.0", vn(2, 3, 2, 1), "2.3.2.1", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 1, 3, 1), "1.1.3.1", vn(2, 3, 2, 2), "2.3.2.2", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 1, 3, 2), "1.1.3.2", vn(2, 3, 3, 3), "2.3.3.3", 1, nullptr, 1, 1, 1, 1, 1},
      {vn(1, 2, 0, 0), "1.2.0.0", vn(2, 3, 3, 1), "2.3.3.1", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 1), "1.2.0.1", vn(2, 3, 3, 3), "2.3.3.3", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 2), "1.2.0.2", vn(2, 3, 4, 1), "2.3.4.1", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 3), "1.2.0.3", vn(2, 3, 4, 4), "2.3.4.4", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 4), "1.2.0.4", vn(2, 4, 1, 2), "2.4.1.2", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 5), "1.2.0.5", vn(2, 4, 1, 3), "2.4.1.3", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 6), "1.2.0.6", vn(2, 4, 1, 4), "2.4.1.4", 1, nullptr, 2, 2, 2, 2, 2},
      {vn(1, 2, 0, 7), "1.2.0.7", vn(2, 4, 1, 4), "2.4.1.4", 1, nullptr, 2, 2, 2, 2, 2},
  };
  return rows;
}

TOLVAMigration::TOLVAMigration(MigrationHost *host) : its_Host(host), its_OurInstallVersion(TOLVA_INSTALLED_VN) {
  const char *testVersion = std::getenv(INSTALLED_VERSION_TEST_VARIABLE);
  // A conversion result of 0 keeps the built-in installed version.
  if (const uint32_t v = testVersion ? cvtVersionToNumeric(testVersion) : 0) its_OurInstallVersion = v;
  std::snprintf(its_OurIVN_STR, sizeof its_OurIVN_STR, "%s", versionText(its_OurInstallVersion).c_str());
  for (const tolva_version_dependency &row : table()) mapIVN[row.id] = &row;
}

const tolva_version_dependency *TOLVAMigration::locateIVN(uint32_t version) const {
  auto it = mapIVN.find(version);
  return it == mapIVN.end() ? nullptr : it->second;
}

// A version on the installed release's incompatible list is refused even if it is older. With no
// list, or no row for the installed version, only the upper bound counts.
bool TOLVAMigration::isCompatible(uint32_t avn) const {
  if (const tolva_version_dependency *ours = locateIVN(its_OurInstallVersion); ours && ours->incompatible_list)
    for (const uint32_t *v = ours->incompatible_list; *v; ++v)
      if (*v == avn) return false;
  return avn <= its_OurInstallVersion;
}

bool TOLVAMigration::isDORVCompatible(uint32_t avn) const {
  const uint32_t platform = gDORVActiveVersion.load();
  const tolva_version_dependency *best = &table().front();
  for (const tolva_version_dependency &row : table()) {
    if (row.id == avn) return platform >= row.dorvid;
    if (row.id > avn) return platform >= best->dorvid;
    best = &row;
  }
  return true;
}

uint32_t TOLVAMigration::getInitialAVN(bool isR11) const {
  const uint32_t platform = gDORVActiveVersion.load();
  uint32_t best = table().front().id;
  uint32_t best1 = best;
  bool exact = false;
  for (const tolva_version_dependency &row : table()) {
    const bool matches = row.dorvid == platform;
    if (matches || (row.dorvid < platform && !exact && row.id > best)) {
      if (matches) exact = true;
      best = std::max(best, row.id);
      if (row.id < 0x01020000) best1 = std::max(best1, row.id);
    }
  }
  const bool r11Data = gDataInRegistry.load() && gAVNInRegistry.load() == 0 && gActiveTOLVA_VN.load() == TOLVA_R11_VN;
  return isR11 || r11Data ? best1 : best;
}

cu_error_t *TOLVAMigration::completeMigration(uint32_t op, uint32_t inputAVN) {
  // Stays set once forced; a later call with another op does not clear it.
  if (op == 1) its_force = true;
  if (its_Host) {
    its_Host->updAutomation(false);
    its_Host->setInMigration(true);
  }
  // When the version is left open, the max keeps the proposal from falling below the active
  // version.
  const uint32_t proposed = inputAVN ? inputAVN : std::max(getInitialAVN(false), gActiveTOLVA_VN.load());
  // Set before the message goes out, and also when there is no host to send it.
  gProposedTOLVA_AVN = proposed;
  if (its_Host) {
    MigrateData data{};
    data.one = 1;
    data.proposedAVN = proposed;
    its_Host->sendMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(MIGRATE_MSGID, 1, its_Host->myNodeNum()), &data,
                                                static_cast<int32_t>(sizeof data)));
  }
  return nullptr;
}

uint32_t TOLVAMigration::cvtVersionToNumeric(const char *text) { return ::cvtVersionToNumeric(text); }

bool TOLVAMigration::equivVersions(uint32_t v1, uint32_t v2) {
  if (v1 < TOLVA_R11_VN || v2 < TOLVA_R11_VN) return false;
  if (const Range *r = rangeOf(v1)) return v2 >= r->low && v2 <= r->high;
  return (v1 & 0xffffff00u) == (v2 & 0xffffff00u);
}
