#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every SQL text is
// written by the registry itself; values only ever travel as bound parameters.
#include <sqlite3.h>

#include <string>

#include "platform/registry/store/Cell.h"

namespace dorv_registry {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3 *db, const std::string &sql);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement &&other) noexcept;
  SqliteStatement(const SqliteStatement &) = delete;
  SqliteStatement &operator=(const SqliteStatement &) = delete;
  SqliteStatement &operator=(SqliteStatement &&) = delete;

  SqliteStatement &bind(int index, const Cell &value);  // 1-based, as SQLite counts
  SqliteStatement &bind(int index, int64_t value);
  SqliteStatement &bind(int index, const std::string &text);
  bool step();  // true while a row is there; throws RegistryError on failure
  void run();   // steps to the end
  Cell column(int index) const;  // 0-based
  int64_t column_int(int index) const;
  std::string column_text(int index) const;
  void reset();

 private:
  sqlite3 *db_;
  sqlite3_stmt *stmt_ = nullptr;
};

class SqliteDatabase {
 public:
  // Opens or creates the database file; WAL journal, full synchronisation on commit and a
  // busy wait, since the resource managers of a node share the file.
  explicit SqliteDatabase(const std::string &path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase &) = delete;
  SqliteDatabase &operator=(const SqliteDatabase &) = delete;

  void exec(const std::string &sql);
  SqliteStatement prepare(const std::string &sql);
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  sqlite3 *db_ = nullptr;
};

}  // namespace dorv_registry
