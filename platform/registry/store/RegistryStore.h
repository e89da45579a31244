#pragma once
// The database under a registry tree: the catalogue of tables and columns, the rows, the
// committed version numbers of the versioned updaters, and write transactions. One
// connection per tree, guarded by one lock that every table operation takes.
//
// Layout of the database (every name here is the registry's own; no outside text ever
// becomes part of an SQL statement):
//   reg_tables(id, path, kind, key_column)        one row per registry table
//   reg_columns(table_id, position, name, data_type, fields)
//   reg_versions(scope, committed)                 committed version per versioned updater
//   rt_<id>(k, c0, c1, ...)                        the rows of table <id>; k is the key of a
//                                                  resource row, c<i> the attribute with id i
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/registry/store/ColumnDef.h"
#include "platform/registry/store/SqliteDatabase.h"

namespace dorv_registry {

enum class TableKind : int { Class = 1, Resource = 2 };

struct TableInfo {
  int64_t id = 0;
  std::string path;
  TableKind kind = TableKind::Resource;
  int key_column = 0;
  std::vector<ColumnDef> columns;
  std::vector<Cell> defaults;  // per column: the value a new row starts with
  std::string sql_name() const { return "rt_" + std::to_string(id); }
};

class RegistryStore {
 public:
  explicit RegistryStore(std::string database_file);

  std::recursive_mutex &mutex() { return mutex_; }
  // The connection, opened (and the database file with its folder created) on first use.
  SqliteDatabase &db();
  const std::string &file() const { return file_; }

  // Opens the table of this path, creating it when absent and `create` is set; columns that
  // the definition adds to a stored table are added. A class table gets its one row, with the
  // defaults, when it has none. Throws RegistryError.
  TableInfo open_table(const std::string &path, TableKind kind, const std::vector<ColumnDef> &columns,
                       const std::vector<Cell> &defaults, const std::string &key_column, bool create);

  // A stamp that changes whenever rows may have changed, here or by another connection.
  uint64_t stamp();
  void rows_changed() { ++generation_; }

  // Runs `work` under the lock inside a write transaction, committed when it returns and
  // rolled back when it throws. Transactions nest: only the outermost one is SQLite's.
  template <typename Work>
  auto in_transaction(Work &&work) {
    std::lock_guard lock(mutex_);
    begin();
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        commit();
      } else {
        auto result = work();
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  uint64_t committed_version(const std::string &scope);
  void set_committed_version(const std::string &scope, uint64_t version);  // inside a transaction

 private:
  void begin();
  void commit();
  void rollback();
  std::optional<TableInfo> find_table(const std::string &path);
  void add_column(TableInfo &table, const ColumnDef &column, const Cell &default_value);

  std::string file_;
  std::recursive_mutex mutex_;
  std::unique_ptr<SqliteDatabase> db_;
  uint64_t generation_ = 0;
  int depth_ = 0;
};

// The bytes a key value is looked up by: a handle by its class id and four words (the header
// takes no part in naming a resource), any other value by its stored form.
std::string key_bytes(zv_data_type_t type, const Cell &key);

}  // namespace dorv_registry
