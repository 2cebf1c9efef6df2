#include "vorn/spool.h"

#include "vorn/file_io.h"
#include "vorn/sqlite_db.h"

namespace vorn {
namespace {

// How every spool connection is set up, in one place. The spool keeps the
// journal mode it has (SQLite's default: a rollback journal, deleted at
// commit). synchronous=EXTRA syncs the journal before the spool is written,
// the spool before the journal is deleted, and the directory after the
// delete: the delete is the commit, and under FULL a power cut right after it
// could bring the journal back and roll the notice back, after the sentinel
// had already moved on. bench/README.md, "Durability of the spool write",
// weighs the alternatives. The busy timeout lets a reader or another writer
// finish first.
constexpr const char* kConnectionPragmas = "PRAGMA synchronous=EXTRA;";

bool open_spool(const std::string& path, int busy_timeout_ms, SqliteDb* db, std::string* err) {
  if (!db->open(path, err)) return false;
  if (sqlite3_busy_timeout(db->get(), busy_timeout_ms) != SQLITE_OK) {
    *err = db->error("sqlite3_busy_timeout");
    return false;
  }
  return db->exec(kConnectionPragmas, err);
}

}  // namespace

std::string spool_path(const std::string& perch_dir) { return join_path(perch_dir, "spool.db"); }

bool enqueue_message(const std::string& path, std::string_view from_id, std::string_view body,
                     std::string* err, int busy_timeout_ms) {
  SqliteDb db;
  if (!open_spool(path, busy_timeout_ms, &db, err)) return false;
  // One transaction, so that a new spool gets its table and its first row in
  // one commit rather than two. On any failure the connection closes with the
  // transaction open, which rolls it back.
  if (!db.exec("BEGIN IMMEDIATE", err) || !db.exec(kSpoolCreateTable, err)) return false;
  SqliteStmt insert(db);
  return insert.prepare(kSpoolInsert, err) && insert.bind_text(1, from_id, err) && insert.bind_text(2, body, err) &&
         insert.run(err) && db.exec("COMMIT", err);
}

}  // namespace vorn
