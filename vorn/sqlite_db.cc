#include "vorn/sqlite_db.h"

namespace vorn {
namespace {

// A run of the tool opens one connection and writes one row, but SQLite's
// defaults are made for long-lived processes: each connection sets up a
// 120 KiB lookaside arena and a 20-page bulk page cache, writing into every
// slot of both, so that every one of those pages is faulted in fresh. On the
// mismatch path that cost more than the write itself. Without them SQLite
// allocates as it goes. The settings must come before SQLite initialises;
// afterwards sqlite3_config refuses them (SQLITE_MISUSE) and nothing changes.
void configure_sqlite() {
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  static_cast<void>(done);
}

}  // namespace

SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

bool SqliteDb::open(const std::string& path, std::string* err) {
  path_ = path;
  configure_sqlite();
  // SQLite opens its files with O_CLOEXEC itself.
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // On most failures SQLite still hands out a handle that carries the message.
    *err = db_ != nullptr ? error("sqlite3_open_v2") : "sqlite3_open_v2 " + path + ": " + sqlite3_errstr(rc);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  return true;
}

bool SqliteDb::exec(const char* sql, std::string* err) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *err = error("sqlite3_exec");
  return false;
}

std::string SqliteDb::error(std::string_view what) const {
  return std::string(what) + " " + path_ + ": " + sqlite3_errmsg(db_);
}

bool SqliteStmt::prepare(const char* sql, std::string* err) {
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &stmt_, nullptr) == SQLITE_OK) return true;
  *err = db_.error("sqlite3_prepare_v2");
  return false;
}

bool SqliteStmt::bind_text(int index, std::string_view text, std::string* err) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK)
    return true;
  *err = db_.error("sqlite3_bind_text64");
  return false;
}

bool SqliteStmt::run(std::string* err) {
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  if (rc == SQLITE_DONE) return true;
  *err = db_.error("sqlite3_step");
  return false;
}

}  // namespace vorn
