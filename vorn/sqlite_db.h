#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace vorn {

/// An open SQLite connection, closed when it goes out of scope.
class SqliteDb {
 public:
  SqliteDb() = default;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  /// Opens `path` read-write, creating the database if missing, with
  /// extended result codes.
  bool open(const std::string& path, std::string* err);

  /// Runs `sql`, which takes no parameters and returns no rows we need.
  bool exec(const char* sql, std::string* err);

  sqlite3* get() const { return db_; }

  /// "<what> <path>: <SQLite's message>" for the connection's last error.
  std::string error(std::string_view what) const;

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

/// A prepared statement on a `SqliteDb`, finalized when it goes out of scope.
class SqliteStmt {
 public:
  explicit SqliteStmt(const SqliteDb& db) : db_(db) {}
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;
  ~SqliteStmt() { sqlite3_finalize(stmt_); }

  bool prepare(const char* sql, std::string* err);
  /// Binds `text` to the 1-based parameter `index`; SQLite keeps a copy.
  bool bind_text(int index, std::string_view text, std::string* err);
  /// Runs the statement to completion, ignoring any rows.
  bool run(std::string* err);

 private:
  const SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace vorn
