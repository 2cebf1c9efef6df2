#include "vorn/spool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "vorn/test_util.h"

namespace vorn {
namespace {

TEST(Spool, CreatesTheDatabaseAndAppendsRowsVerbatim) {
  testing::TempDir dir;
  const std::string spool = spool_path(dir.path());
  const std::string tricky = "it's \"quoted\"'); DROP TABLE messages; --\n\xE2\x80\x94";
  std::string err;
  ASSERT_TRUE(enqueue_message(spool, kVersionChangeSender, "first", &err)) << err;
  ASSERT_TRUE(enqueue_message(spool, "someone-else", "other", &err)) << err;
  ASSERT_TRUE(enqueue_message(spool, kVersionChangeSender, tricky, &err)) << err;

  EXPECT_EQ(testing::spool_bodies(spool), (std::vector<std::string>{"first", tricky}));
  EXPECT_EQ(testing::spool_bodies(spool, "someone-else"), std::vector<std::string>{"other"});

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(spool.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM messages WHERE created_at LIKE '____-__-__T__:__:__.___Z'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
}

TEST(Spool, FailureNamesTheSpool) {
  testing::TempDir dir;
  testing::write_file(dir / "spool.db/x", "");  // a directory in the way
  std::string err;
  EXPECT_FALSE(enqueue_message(spool_path(dir.path()), kVersionChangeSender, "body", &err));
  EXPECT_NE(err.find(dir / "spool.db"), std::string::npos) << err;
  EXPECT_FALSE(enqueue_message(dir / "missing/spool.db", kVersionChangeSender, "body", &err));
  EXPECT_NE(err.find("unable to open"), std::string::npos) << err;
}

// Runs `sql` on `path` with a connection of its own, which the caller closes.
sqlite3* open_and_run(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  return db;
}

// The rows of table `messages`, 0 when there is no such table.
int message_rows(const std::string& path) {
  sqlite3* db = open_and_run(path, "SELECT 1");
  sqlite3_stmt* stmt = nullptr;
  int rows = 0;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM messages", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    rows = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return rows;
}

TEST(Spool, AFailedStepInTheTransactionAddsNoRow) {
  struct Row {
    const char* name;
    const char* setup;  // run on the spool by another connection
    bool keep_open;     // that connection holds what it took while the write runs
    const char* error;
  };
  const Row rows[] = {
      // CREATE TABLE fails: the name is taken by an index.
      {"messages_is_an_index", "CREATE TABLE t (x); CREATE INDEX messages ON t (x);", false,
       "already an index named messages"},
      // BEGIN IMMEDIATE fails: another writer holds the spool past the busy timeout.
      {"held_by_another_writer",
       "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body TEXT NOT NULL, created_at TEXT);"
       "BEGIN IMMEDIATE;",
       true, "database is locked"},
  };
  for (const Row& row : rows) {
    testing::TempDir dir;
    const std::string spool = spool_path(dir.path());
    sqlite3* other = open_and_run(spool, row.setup);
    if (!row.keep_open) {
      sqlite3_close_v2(other);
      other = nullptr;
    }
    std::string err;
    EXPECT_FALSE(enqueue_message(spool, kVersionChangeSender, "body", &err, /*busy_timeout_ms=*/50)) << row.name;
    EXPECT_NE(err.find(spool), std::string::npos) << row.name << ": " << err;
    EXPECT_NE(err.find(row.error), std::string::npos) << row.name << ": " << err;
    sqlite3_close_v2(other);
    EXPECT_EQ(message_rows(spool), 0) << row.name;
  }
}

}  // namespace
}  // namespace vorn
