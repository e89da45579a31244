/*
 * Wraps SQLite's C interface so that handles are released by destructors and a failed open,
 * prepare, bind, step or exec is thrown as a RegistryError. A statement is prepared by
 * SqliteDatabase, bound with parameters counted from 1, stepped, and read with columns counted
 * from 0. It must be reset before it is bound again after stepping.
 */
#include "platform/registry/store/SqliteDatabase.h"

#include <chrono>
#include <thread>

#include "platform/registry/store/RegistryError.h"

namespace dorv_registry {

namespace {
[[noreturn]] void fail(sqlite3 *db, const std::string &what) {
  // sqlite3_errmsg describes the latest call on the connection, so this has to run before any
  // other call is made on it.
  throw RegistryError("registry database: " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

SqliteStatement::SqliteStatement(sqlite3 *db, const std::string &sql) : db_(db) {
  // Compiles one statement: the null tail argument means text after the first statement would go
  // unnoticed. Use exec for several statements. On failure SQLite sets stmt_ to null, so nothing
  // is left to finalize.
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    fail(db, "cannot prepare \"" + sql + "\"");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  // Leaves one owner of the statement; finalizing the null left behind does nothing.
  other.stmt_ = nullptr;
}

SqliteStatement &SqliteStatement::bind(int index, const Cell &v) {
  int rc = SQLITE_OK;
  switch (v.kind) {
    case Cell::Kind::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case Cell::Kind::Integer: rc = sqlite3_bind_int64(stmt_, index, v.integer); break;
    case Cell::Kind::Real: rc = sqlite3_bind_double(stmt_, index, v.real); break;
    case Cell::Kind::Text:
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The string overload below
      // binds from a temporary Cell that is gone before step runs.
      rc = sqlite3_bind_text(stmt_, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    case Cell::Kind::Blob:
      rc = sqlite3_bind_blob(stmt_, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
  }
  if (rc != SQLITE_OK) fail(db_, "cannot bind a value");
  return *this;
}

SqliteStatement &SqliteStatement::bind(int index, int64_t value) { return bind(index, Cell::of_integer(value)); }
SqliteStatement &SqliteStatement::bind(int index, const std::string &text) { return bind(index, Cell::of_text(text)); }

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "statement failed");
}

void SqliteStatement::run() {
  while (step()) {
  }
}

Cell SqliteStatement::column(int index) const {
  // The stored value decides the kind of the Cell, not the column's declaration. The type is asked
  // first because reading a column as text may convert it. NULL becomes an empty Cell.
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return Cell::of_integer(sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT: return Cell::of_real(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: return Cell::of_text(column_text(index));
    case SQLITE_BLOB: {
      const void *data = sqlite3_column_blob(stmt_, index);
      const int size = sqlite3_column_bytes(stmt_, index);
      return Cell::of_blob(std::string(static_cast<const char *>(data), static_cast<size_t>(size)));
    }
    default: return Cell{};
  }
}

int64_t SqliteStatement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string SqliteStatement::column_text(int index) const {
  const unsigned char *text = sqlite3_column_text(stmt_, index);
  // Asked after the text, so the count is that of the UTF-8 form; using it keeps zero bytes inside
  // the text.
  const int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(size)) : std::string();
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bound values, so without this a parameter left unbound next time would
  // carry the old one.
  sqlite3_clear_bindings(stmt_);
}

SqliteDatabase::SqliteDatabase(const std::string &path) : path_(path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. The message is copied before
    // that connection is closed.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw RegistryError("registry database: cannot open \"" + path + "\": " + reason);
  }
  // Waits up to 10 seconds for a lock held by another connection before reporting busy.
  sqlite3_busy_timeout(db_, 10000);
  try {
    // The programs of a node open its registry at once; the first to ask for write-ahead
    // logging needs the file to itself for a moment, and the others are told "locked"
    // without waiting: they retry a bounded number of times.
    for (int attempt = 1;; ++attempt) {
      try {
        exec("PRAGMA journal_mode=WAL");
        break;
      } catch (const RegistryError &) {
        // The low byte is the primary code: an extended code such as 517 (SQLITE_BUSY_SNAPSHOT)
        // becomes 5, SQLITE_BUSY.
        const int code = sqlite3_errcode(db_) & 0xff;
        // Other errors are passed on at once. A lock is retried with 499 pauses of 20 ms, about 10
        // seconds, before the 500th failure is thrown.
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt == 500) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the connection is
    // closed here.
    sqlite3_close_v2(db_);
    throw;
  }
}

// close_v2 puts off the actual closing while statements are still unfinalized.
SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

void SqliteDatabase::exec(const std::string &sql) {
  char *error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message belongs to SQLite and is copied before it is freed.
    const std::string reason = error ? error : "unknown failure";
    sqlite3_free(error);
    throw RegistryError("registry database: \"" + sql + "\" failed: " + reason);
  }
}

SqliteStatement SqliteDatabase::prepare(const std::string &sql) { return SqliteStatement(db_, sql); }

}  // namespace dorv_registry
