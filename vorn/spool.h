#pragma once

#include <string>
#include <string_view>

namespace vorn {

/// The sender under which the version notice is queued.
inline constexpr std::string_view kVersionChangeSender = "version-change";

/// The spool database of a perch directory.
std::string spool_path(const std::string& perch_dir);

/// Appends one message from `from_id` with `body` to the spool database at
/// `path`, creating the database and its `messages` table if missing. Returns
/// only once the row is committed; on failure nothing was added.
bool enqueue_message(const std::string& path, std::string_view from_id, std::string_view body,
                     std::string* err);

}  // namespace vorn
