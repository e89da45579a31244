/*
 * Keeps the registry's catalogue and its SQLite tables in step with the definitions handed to
 * open_table. That call is one write transaction: find_table reads what is stored, add_column
 * extends catalogue and rt_ table together, and a failure undoes both. A column's position ties
 * together reg_columns, the c<i> names and the vectors in TableInfo, so a definition can grow at
 * its end but not be reordered. The transaction methods share depth_ and, like stamp, take no lock
 * themselves; in_transaction holds it around them.
 */
#include "platform/registry/store/RegistryStore.h"

#include <filesystem>
#include <system_error>

#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"

namespace dorv_registry {

namespace {

// Layout: the number of fields, then name and type number of each in order. decode_fields must
// read exactly this, as the bytes stay in reg_columns.
std::string encode_fields(const ColumnDef &c) {
  ByteWriter out;
  out.u32(static_cast<uint32_t>(c.fields.size()));
  for (const auto &[name, type] : c.fields) {
    out.bytes(name);
    out.u32(static_cast<uint32_t>(type));
  }
  return out.take();
}

std::vector<std::pair<std::string, zv_data_type_t>> decode_fields(const std::string &bytes) {
  std::vector<std::pair<std::string, zv_data_type_t>> fields;
  // The fields column may be NULL, which arrives here as a cell without bytes and means no fields.
  if (bytes.empty()) return fields;
  ByteReader in(bytes);
  const uint32_t n = in.count(8);
  for (uint32_t i = 0; i < n; ++i) {
    std::string name = in.bytes();
    fields.emplace_back(std::move(name), data_type_of(in.u32()));
  }
  return fields;
}

}  // namespace

std::string key_bytes(zv_data_type_t type, const Cell &key) {
  // A stored handle is 2 bytes of header, 2 of class id and 4 words of 4 bytes, 20 in all.
  // Dropping the first 2 leaves an 18-byte key, so handles that differ in their header alone find
  // the same row.
  if (type == ZV_RSRC_HANDLE_PTR && key.kind == Cell::Kind::Blob && key.bytes.size() == 20) return key.bytes.substr(2);
  ByteWriter out;
  write_cell(out, key);
  return out.take();
}

RegistryStore::RegistryStore(std::string database_file) : file_(std::move(database_file)) {}

SqliteDatabase &RegistryStore::db() {
  if (db_) return *db_;
  if (file_.empty()) throw RegistryError("the registry database has no path (path outside the node's root?)");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) throw RegistryError("cannot create the registry folder \"" + folder.string() + "\": " + ec.message());
  // The connection stays in a local until the catalogue exists. If creating it throws, db_ is
  // still empty and the next call starts over.
  auto db = std::make_unique<SqliteDatabase>(file_);
  db->exec(
      "CREATE TABLE IF NOT EXISTS reg_tables(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
      "kind INTEGER NOT NULL, key_column INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS reg_columns(table_id INTEGER NOT NULL, position INTEGER NOT NULL, "
      "name TEXT NOT NULL, data_type INTEGER NOT NULL, fields BLOB, PRIMARY KEY(table_id, position));"
      "CREATE TABLE IF NOT EXISTS reg_versions(scope TEXT PRIMARY KEY, committed INTEGER NOT NULL);");
  db_ = std::move(db);
  return *db_;
}

std::optional<TableInfo> RegistryStore::find_table(const std::string &path) {
  auto q = db().prepare("SELECT id, kind, key_column FROM reg_tables WHERE path = ?");
  q.bind(1, path);
  if (!q.step()) return std::nullopt;
  TableInfo t;
  t.id = q.column_int(0);
  t.path = path;
  t.kind = static_cast<TableKind>(q.column_int(1));
  t.key_column = static_cast<int>(q.column_int(2));
  // Ordering by position makes the index in t.columns equal to the number in the column name c<i>.
  auto c = db().prepare("SELECT name, data_type, fields FROM reg_columns WHERE table_id = ? ORDER BY position");
  c.bind(1, t.id);
  while (c.step()) {
    t.columns.push_back({c.column_text(0), data_type_of(static_cast<uint64_t>(c.column_int(1))), decode_fields(c.column(2).bytes)});
  }
  // Defaults are not stored in the database. They start as Null here and open_table fills in those
  // the definition supplies.
  t.defaults.assign(t.columns.size(), Cell{});
  return t;
}

// Must run inside open_table's transaction, since the table, the catalogue and the TableInfo have
// to gain the column together. A table with two columns gets position 2, stored as c2.
void RegistryStore::add_column(TableInfo &t, const ColumnDef &column, const Cell &default_value) {
  const int64_t position = static_cast<int64_t>(t.columns.size());
  db().exec("ALTER TABLE " + t.sql_name() + " ADD COLUMN c" + std::to_string(position));
  db().prepare("INSERT INTO reg_columns(table_id, position, name, data_type, fields) VALUES(?, ?, ?, ?, ?)")
      .bind(1, t.id)
      .bind(2, position)
      .bind(3, column.name)
      .bind(4, static_cast<int64_t>(column.type))
      .bind(5, Cell::of_blob(encode_fields(column)))
      .run();
  // SQLite leaves the new column NULL in existing rows. The row of a class table is given the
  // default here, while existing resource rows keep NULL.
  if (t.kind == TableKind::Class && default_value.kind != Cell::Kind::Null)
    db().prepare("UPDATE " + t.sql_name() + " SET c" + std::to_string(position) + " = ?").bind(1, default_value).run();
  t.columns.push_back(column);
  t.defaults.push_back(default_value);
}

TableInfo RegistryStore::open_table(const std::string &path, TableKind kind, const std::vector<ColumnDef> &columns,
                                    const std::vector<Cell> &defaults, const std::string &key_column, bool create) {
  const int key = column_index(columns, key_column);
  if (key < 0) throw RegistryError("table \"" + path + "\": the key column \"" + key_column + "\" is not an attribute");
  return in_transaction([&] {
    std::optional<TableInfo> found = find_table(path);
    if (!found) {
      if (!create) throw RegistryError("table \"" + path + "\" does not exist");
      // The catalogue row comes first because SQLite assigns its id and the table's name is built
      // from it: id 5 gives rt_5. Reading the entry back fetches that id.
      db().prepare("INSERT INTO reg_tables(path, kind, key_column) VALUES(?, ?, ?)")
          .bind(1, path)
          .bind(2, static_cast<int64_t>(kind))
          .bind(3, static_cast<int64_t>(key))
          .run();
      found = find_table(path);
      db().exec("CREATE TABLE " + found->sql_name() + "(k BLOB UNIQUE)");
    }
    TableInfo &t = *found;
    if (t.kind != kind) throw RegistryError("table \"" + path + "\" exists as another kind of table");
    // Compares by position. Columns past the stored ones are appended, even when `create` is
    // false; a stored column must match in name and type. Stored columns beyond the end of the
    // definition stay, with a Null default.
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i >= t.columns.size()) {
        add_column(t, columns[i], defaults[i]);
      } else if (t.columns[i].name != columns[i].name || t.columns[i].type != columns[i].type) {
        throw RegistryError("table \"" + path + "\": attribute " + std::to_string(i) + " is \"" + t.columns[i].name +
                            "\" in the registry but \"" + columns[i].name + "\" (or of another type) in the definition");
      } else {
        t.columns[i].fields = columns[i].fields;
        t.defaults[i] = defaults[i];
      }
    }
    if (t.key_column != key) throw RegistryError("table \"" + path + "\" exists with another key column");
    if (kind == TableKind::Class) {
      // count(*) yields one row even for an empty table, so the result of step needs no test.
      auto rows = db().prepare("SELECT count(*) FROM " + t.sql_name());
      rows.step();
      if (rows.column_int(0) == 0) {
        std::string sql = "INSERT INTO " + t.sql_name() + "(k";
        // The class row has no key, so k is a literal NULL and the parameters start at c0. With
        // two columns the text ends in "(k, c0, c1) VALUES(NULL, ?, ?)", and column i binds to
        // parameter i + 1.
        std::string marks = "NULL";
        for (size_t i = 0; i < t.columns.size(); ++i) {
          sql += ", c" + std::to_string(i);
          marks += ", ?";
        }
        auto insert = db().prepare(sql + ") VALUES(" + marks + ")");
        for (size_t i = 0; i < t.columns.size(); ++i) insert.bind(static_cast<int>(i) + 1, t.defaults[i]);
        insert.run();
      }
    }
    return t;
  });
}

uint64_t RegistryStore::stamp() {
  auto q = db().prepare("PRAGMA data_version");
  q.step();
  // data_version moves when another connection commits, but not for this connection's own writes;
  // generation_ covers those. Generation 1 with data_version 2 gives 1048576 ^ 2 = 1048578.
  return (generation_ << 20) ^ static_cast<uint64_t>(q.column_int(0));
}

void RegistryStore::begin() {
  if (depth_++ == 0) {
    try {
      // IMMEDIATE takes SQLite's write lock at the start, so work that reads first and writes
      // later cannot fail halfway because another program began writing.
      db().exec("BEGIN IMMEDIATE");
    } catch (...) {
      // in_transaction calls begin outside its try block, so no rollback follows a failure here
      // and the depth has to be restored on the spot.
      depth_ = 0;
      throw;
    }
  }
}

void RegistryStore::commit() {
  // If COMMIT throws, depth_ is still 1, so the rollback that in_transaction then calls ends the
  // transaction and lowers the depth once.
  if (depth_ == 1) db().exec("COMMIT");
  --depth_;
  rows_changed();
}

void RegistryStore::rollback() {
  // At an inner level nothing is undone. The exception has to travel on to the outermost
  // in_transaction for the writes to be rolled back.
  if (depth_ == 1) {
    try {
      db().exec("ROLLBACK");
    } catch (const RegistryError &) {
      // SQLite has already rolled back a transaction whose statement failed that way.
    }
  }
  --depth_;
  // Row lists read during the transaction may name rows that are gone now, so the stamp must move
  // here too.
  rows_changed();
}

uint64_t RegistryStore::committed_version(const std::string &scope) {
  std::lock_guard lock(mutex_);
  auto q = db().prepare("SELECT committed FROM reg_versions WHERE scope = ?");
  q.bind(1, scope);
  // A scope with no stored version reads as 0.
  return q.step() ? static_cast<uint64_t>(q.column_int(0)) : 0;
}

void RegistryStore::set_committed_version(const std::string &scope, uint64_t version) {
  db().prepare("INSERT INTO reg_versions(scope, committed) VALUES(?, ?) "
               "ON CONFLICT(scope) DO UPDATE SET committed = excluded.committed")
      .bind(1, scope)
      .bind(2, static_cast<int64_t>(version))
      .run();
}

}  // namespace dorv_registry
