#pragma once

#include <string>
#include <string_view>

namespace vorn {

/// The sender under which the version notice is queued.
inline constexpr std::string_view kVersionChangeSender = "version-change";

/// The spool database of a perch directory.
std::string spool_path(const std::string& perch_dir);

/// Creates the spool's one table when it is missing: the schema its readers
/// rely on.
inline constexpr const char* kSpoolCreateTable =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY, "
    "from_id TEXT NOT NULL, "
    "body TEXT NOT NULL, "
    "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))";

/// Queues one message: ?1 is the sender, ?2 the body.
inline constexpr const char* kSpoolInsert = "INSERT INTO messages (from_id, body) VALUES (?1, ?2)";

/// How long a write waits for a reader or another writer of the spool.
inline constexpr int kSpoolBusyTimeoutMs = 5000;

/// Appends one message from `from_id` with `body` to the spool database at
/// `path`, creating the database and its `messages` table if missing. Returns
/// only once the row is committed; on failure nothing was added. Fails when
/// the spool stays locked for `busy_timeout_ms`.
bool enqueue_message(const std::string& path, std::string_view from_id, std::string_view body,
                     std::string* err, int busy_timeout_ms = kSpoolBusyTimeoutMs);

}  // namespace vorn
