/*
 * Gives the tests file helpers, fixed changelog texts, an on-disk perch record and a read-back of
 * queued spool rows. write_file stops a test through a gtest assertion, while spool_bodies records
 * a non-fatal failure and returns whatever it has collected.
 */
#include "vorn/test_util.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::testing {

void write_file(const std::string& path, std::string_view contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // A fatal gtest assertion returns only from this helper, so the calling test keeps running after
  // a failed write.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status counts a dangling symlink as existing, and the error_code overload makes any
  // error read as false instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

const std::string_view kStandardChangelog =
    "# Changelog\n\n"
    "## [1.10.10] - 2026-05-16\n\n- Multi-step test entry for 1.10.10.\n\n"
    "## [1.10.9] - 2026-05-15\n\n- Entry for 1.10.9.\n\n"
    "## [1.10.8] - 2026-05-14\n\n- Entry for 1.10.8.\n\n"
    "## [1.10.7] - 2026-05-13\n\n- Entry for 1.10.7.\n\n"
    "## [1.10.6] - 2026-05-12\n\n- Entry for 1.10.6.\n\n"
    "## [1.10.5] - 2026-05-11\n\n- Entry for 1.10.5.\n";

const std::string_view kOneEntryChangelog = "# Changelog\n\n## [1.10.9] - 2026-05-15\n\n- Entry for 1.10.9.\n";

void register_perch(const std::string& home, const std::string& name, const std::string& session_id,
                    const std::string& mode) {
  const std::string dir = home + "/vornery/" + name;
  write_file(dir + "/ready", "");
  // The JSON is joined without escaping, so name, session_id and mode must hold no quote or
  // backslash; mode fills both "mode" and "state".
  write_file(dir + "/info.json", "{\"vorn_id\":\"" + name +
                                     "\",\"started\":\"2026-05-17 00:00:00 PDT\",\"pid\":1,\"parent_pid\":1,"
                                     "\"mode\":\"" + mode + "\",\"session_id\":\"" + session_id +
                                     "\",\"state\":\"" + mode + "\",\"project_history\":[]}");
}

std::vector<std::string> spool_bodies(const std::string& spool, std::string_view sender) {
  std::vector<std::string> bodies;
  // A missing spool means nothing was queued, so the result is an empty list rather than a
  // failure.
  if (!exists(spool)) return bodies;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(spool.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << spool << ": " << sqlite3_errmsg(db);
    // The open can fail yet still hand back a handle, so it is closed here too.
    sqlite3_close_v2(db);
    return bodies;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT body FROM messages WHERE from_id = ?1 ORDER BY id", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, and the explicit length means the view need
    // not end in a null character.
    sqlite3_bind_text(stmt, 1, sender.data(), static_cast<int>(sender.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      bodies.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  } else {
    ADD_FAILURE() << "cannot query " << spool << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return bodies;
}

}  // namespace vorn::testing
