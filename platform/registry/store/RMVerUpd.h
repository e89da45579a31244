#pragma once
// Versioned, replicated updates of the registry rows of a resource manager's classes.
//
// A change is first only collected (addResource, chgResource, delResource, chgClass), then
// taken out as a buffer (getUpdates; or bldChanges for the whole configuration), which the
// caller sends to every node. Each node, the sender too, applies the buffer (applyUpdates:
// checked whole, nothing written yet, every change reported to the apply observer) and then
// commits it (commitUpdates: all rows and the configuration version number in one database
// transaction) or aborts it (abortUpdates). Every node that commits the same buffer has the
// same committed version afterwards, the one the buffer carries; a node that dies during a
// commit keeps its previous committed version and rows.
//
// The configuration version number (CVN) belongs to the updater's classes in the cluster:
// a delta leads to one above the higher of the committed and applied versions of the node
// that took it, a whole configuration to the version of the node that built it.
//
// Failures throw dorv_registry::RegistryError (unknown class number, attribute that does
// not fit its column, damaged buffer, change of a row that does not exist, database
// failure); a failed apply leaves nothing applied. Safe from several threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Values.h"
#include "platform/registry/store/ChangeBuffer.h"
#include "platform/registry/store/RMApplyObserver.h"
#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMTree.h"

namespace dorv_rmf {
class StoredTable;
}

namespace dorv_rmf2v {

// Object type of an updater row that names a class of the resource manager.
inline constexpr uint32_t RM_VERUPD_CLASS = 255;

// One class the updater keeps: its type (RM_VERUPD_CLASS), the class number every change
// names, and the class's static definition (whose name gives the table paths, see
// RMClassTablePath). Pointer-sized: the definition's address is never cut to 32 bits.
struct RMVerUpdObject {
  uint32_t objectType;
  uint32_t classNumber;
  const dorv_rmf::RMClassDef *pClassDef;
};

// What the updater needs of its resource manager: the registry tree and, if any, the
// observer of applied rows. The framework's resource manager control point provides both.
class RMVerUpdHost {
 public:
  virtual dorv_rmf::RMTree *getTree() = 0;
  virtual RMApplyObserver *getApplyObserver() = 0;

 protected:
  ~RMVerUpdHost() = default;
};

class RMVerUpd {
 public:
  // Opens (creating when absent) the class table and resource table of every class.
  RMVerUpd(const RMVerUpdObject *objects, uint32_t count, RMVerUpdHost *host, const char *clusterName);
  ~RMVerUpd();
  RMVerUpd(const RMVerUpd &) = delete;
  RMVerUpd &operator=(const RMVerUpd &) = delete;

  // Collecting. `values` carry attribute ids (columns of the class's resource or class
  // table) and are copied; a new row's columns that it leaves out get their defaults. No
  // structured data goes with a change: `pSd` must be null.
  void addResource(uint32_t classNumber, const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                   uint32_t count, const zv_structured_data_t *pSd = nullptr);
  void chgResource(uint32_t classNumber, const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                   uint32_t count, const zv_structured_data_t *pSd = nullptr);
  void delResource(uint32_t classNumber, const zv_resource_handle_t *handle, const zv_structured_data_t *pSd = nullptr);
  void chgClass(uint32_t classNumber, const rm_attribute_value_t *values, uint32_t count,
                const zv_structured_data_t *pSd = nullptr);

  // The collected changes as a buffer, empty when nothing was collected; they stay
  // collected until clearUpdates.
  std::string getUpdates();
  void clearUpdates();
  bool hasUpdates();
  // The whole committed configuration of the updater's classes as a buffer.
  std::string bldChanges();

  void applyUpdates(std::string_view buffer);
  // Commits the applied buffer and answers the new committed version.
  uint64_t commitUpdates();
  void abortUpdates();

  uint64_t getAppliedVersion();
  uint64_t getCommittedVersion();

  // Test hook: the next `count` calls of applyUpdates fail with a RegistryError and apply
  // nothing, as for a buffer that does not fit this node's registry.
  void failNextApplies(unsigned count) { failApplies_ = count; }

 private:
  struct ClassTables;
  struct Effect;
  struct Applied;

  ClassTables &tablesOf(uint32_t classNumber);
  void closeTables();
  void collect(dorv_registry::Change change, const dorv_rmf::StoredTable &table, const rm_attribute_value_t *values,
               uint32_t count, const zv_structured_data_t *pSd);
  std::vector<Effect> planDelta(const dorv_registry::ChangeBuffer &buffer);
  std::vector<Effect> planWhole(const dorv_registry::ChangeBuffer &buffer);
  void writeWhole(const dorv_registry::ChangeBuffer &buffer);
  void checkFields(const dorv_registry::Change &change, const dorv_rmf::StoredTable &table);
  void notify(RMUpdatePhase phase, const std::vector<Effect> &effects);

  RMVerUpdHost *host_;
  dorv_rmf::RMTree *tree_;
  std::string scope_;
  std::recursive_mutex mutex_;
  std::vector<ClassTables> classes_;
  std::vector<dorv_registry::Change> pending_;
  std::unique_ptr<Applied> applied_;
  uint64_t committed_ = 0;
  std::atomic<unsigned> failApplies_{0};
};

}  // namespace dorv_rmf2v
