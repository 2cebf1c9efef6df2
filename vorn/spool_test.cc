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

}  // namespace
}  // namespace vorn
