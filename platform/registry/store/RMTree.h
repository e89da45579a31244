#pragma once
// A node's registry tree: the database that holds the class and resource tables of the
// resource managers of one node. The node's registry lives in the file
// "/var/zv/registry/registry.db" under the node's root (dorv_base::node_path); the
// resource managers of a node share it, each writing its own tables.
//
// mountTree opens the database (creating it and its folder) and unmountTree ends the
// bracket; tables opened meanwhile stay usable after the unmount until they are closed with
// closeTable. A tree is used from many threads; it serialises its operations.
#include <map>
#include <memory>
#include <string>

#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMTable.h"
#include "platform/registry/store/RegistryStore.h"

namespace dorv_rmf {

class RMTree {
 public:
  static constexpr const char *DATABASE_PATH = "/var/zv/registry/registry.db";

  RMTree();                                    // the node's registry
  explicit RMTree(std::string databaseFile);  // a registry in a file of its own
  ~RMTree();
  RMTree(const RMTree &) = delete;
  RMTree &operator=(const RMTree &) = delete;

  // Throws dorv_registry::RegistryError when the database cannot be opened.
  void mountTree();
  void unmountTree();
  bool isMounted() const { return mounts_ > 0; }

  // Closes a table that RMCreateClassTable, RMCreateResourceTable or select gave.
  void closeTable(RMTable *table);

  // Opens a stored table for a caller that closes it again with closeTable (one table
  // object per path, counted). Used by the table functions and the versioned updater.
  StoredTable *openTable(const std::string &path, dorv_registry::TableKind kind, const RMPersAttrDefs *defs,
                         uint32_t count, const char *keyColumn, bool create);
  RMTable *adoptResult(std::unique_ptr<RMTable> result);

  dorv_registry::RegistryStore &store() { return store_; }

 private:
  dorv_registry::RegistryStore store_;
  int mounts_ = 0;
  struct Open {
    std::unique_ptr<StoredTable> table;
    int users = 0;
  };
  std::map<std::string, Open> open_;                         // under the store's lock
  std::map<RMTable *, std::unique_ptr<RMTable>> results_;  // under the store's lock
};

}  // namespace dorv_rmf
