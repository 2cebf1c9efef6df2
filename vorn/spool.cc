#include "vorn/spool.h"

#include "vorn/file_io.h"
#include "vorn/sqlite_db.h"

namespace vorn {
namespace {

// How every spool connection is set up, in one place. The default rollback
// journal with synchronous=FULL makes a committed notice survive a crash; the
// busy timeout lets a reader or another writer finish first.
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kConnectionPragmas = "PRAGMA synchronous=FULL;";

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY, "
    "from_id TEXT NOT NULL, "
    "body TEXT NOT NULL, "
    "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))";

constexpr const char* kInsert = "INSERT INTO messages (from_id, body) VALUES (?1, ?2)";

bool open_spool(const std::string& path, SqliteDb* db, std::string* err) {
  if (!db->open(path, err)) return false;
  if (sqlite3_busy_timeout(db->get(), kBusyTimeoutMs) != SQLITE_OK) {
    *err = db->error("sqlite3_busy_timeout");
    return false;
  }
  return db->exec(kConnectionPragmas, err);
}

}  // namespace

std::string spool_path(const std::string& perch_dir) { return join_path(perch_dir, "spool.db"); }

bool enqueue_message(const std::string& path, std::string_view from_id, std::string_view body,
                     std::string* err) {
  SqliteDb db;
  if (!open_spool(path, &db, err)) return false;
  if (!db.exec(kCreateTable, err)) return false;
  // A single statement in autocommit mode: committed when the step is done.
  SqliteStmt insert(db);
  return insert.prepare(kInsert, err) && insert.bind_text(1, from_id, err) && insert.bind_text(2, body, err) &&
         insert.run(err);
}

}  // namespace vorn
