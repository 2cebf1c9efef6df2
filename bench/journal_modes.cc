// What one durable spool write costs under each SQLite journal mode and
// synchronous setting worth considering: the part of `vorn hook-idle`'s
// mismatch path that depends on them. Everything else on that path (process
// start, reading the hook input, sentinel and changelog, the perch scan, the
// sentinel rewrite) is the same whatever the spool does.
//
// One iteration is what one tool run does to the spool: open the connection,
// set it up, create the table if it is missing and insert one row (in one
// transaction), close. Two states of the spool:
//   fresh    - no spool.db yet (the perch's first message; what the mismatch
//              row of `make bench` does on every run);
//   existing - a spool that already holds 100 rows, in the mode under test.
//
// The "shipped" rows run vorn::enqueue_message itself; the others replay its
// statements with other pragmas, and the DELETE/EXTRA replay (what the tool
// does) should cost the same as the shipped rows. "autocommit" replays the
// tool's earlier way: the CREATE TABLE and the INSERT each committed alone.
// In-process, so it leaves out what a fresh process pays on top (SQLite's
// initialisation, first-touch page faults). Files go to a fresh directory
// under $TMPDIR (default /tmp), which should be on the filesystem that homes
// live on.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "vorn/spool.h"

namespace {

// About the size of a real version block.
const std::string kBody(460, 'x');

struct Mode {
  const char* journal;      // nullptr: the shipped code, vorn::enqueue_message
  const char* synchronous;
  // One transaction around CREATE TABLE and INSERT, or each statement in
  // autocommit mode (two commits when the table is new).
  bool one_transaction = true;
};

std::filesystem::path g_dir;

void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  std::exit(1);
}

// The replay of enqueue_message with the given pragmas.
void enqueue_with(const Mode& mode, const std::string& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        db, "open");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, vorn::kSpoolBusyTimeoutMs);
  const std::string pragmas =
      std::string("PRAGMA journal_mode=") + mode.journal + "; PRAGMA synchronous=" + mode.synchronous + ";";
  check(sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr), db, "pragmas");
  if (mode.one_transaction) check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  check(sqlite3_exec(db, vorn::kSpoolCreateTable, nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, vorn::kSpoolInsert, -1, &insert, nullptr), db, "prepare");
  sqlite3_bind_text(insert, 1, "version-change", -1, SQLITE_STATIC);
  sqlite3_bind_text64(insert, 2, kBody.data(), kBody.size(), SQLITE_STATIC, SQLITE_UTF8);
  check(sqlite3_step(insert), db, "insert");
  sqlite3_finalize(insert);
  if (mode.one_transaction) check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  check(sqlite3_close(db), nullptr, "close");
}

void enqueue(const Mode& mode, const std::string& path) {
  if (mode.journal != nullptr) return enqueue_with(mode, path);
  std::string err;
  if (!vorn::enqueue_message(path, "version-change", kBody, &err)) {
    std::fprintf(stderr, "enqueue_message: %s\n", err.c_str());
    std::exit(1);
  }
}

void remove_spool(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

void run(benchmark::State& state, Mode mode, bool fresh) {
  const std::string path = (g_dir / "spool.db").string();
  remove_spool(path);
  if (!fresh) {
    // The existing spool is in the mode under test (the shipped code leaves
    // SQLite's default, DELETE), with rows already in it.
    const Mode setup = mode.journal != nullptr ? mode : Mode{"DELETE", "EXTRA"};
    for (int i = 0; i < 100; ++i) enqueue_with(setup, path);
  }
  for (auto _ : state) {
    if (fresh) remove_spool(path);
    const auto start = std::chrono::steady_clock::now();
    enqueue(mode, path);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  remove_spool(path);
}

void register_all() {
  const struct {
    const char* name;
    Mode mode;
  } modes[] = {
      {"shipped", {nullptr, nullptr}},
      // The rest in one transaction, but for the first: the statements
      // as the tool ran them before, each in autocommit mode.
      {"DELETE/FULL,autocommit", {"DELETE", "FULL", false}},
      {"DELETE/FULL", {"DELETE", "FULL"}},
      {"DELETE/EXTRA", {"DELETE", "EXTRA"}},
      {"TRUNCATE/FULL", {"TRUNCATE", "FULL"}},
      {"PERSIST/FULL", {"PERSIST", "FULL"}},
      {"WAL/FULL", {"WAL", "FULL"}},
      {"WAL/NORMAL", {"WAL", "NORMAL"}},
      {"DELETE/NORMAL", {"DELETE", "NORMAL"}},
      {"DELETE/OFF", {"DELETE", "OFF"}},  // no fsync at all: not durable
  };
  for (const bool fresh : {true, false}) {
    for (const auto& m : modes) {
      const std::string name = std::string(fresh ? "fresh/" : "existing/") + m.name;
      benchmark::RegisterBenchmark(name.c_str(), run, m.mode, fresh)->UseManualTime()->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorn-journal-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = pattern;
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
