#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

/// A registered instance of this tool: a directory `vornery/<name>` in the
/// home, with a `ready` marker and an `info.json` record.
struct Perch {
  std::string name;
  /// The record's `mode`, e.g. "listen" or "live"; empty when it has none.
  std::string mode;
};

/// The directory that holds one directory per perch.
std::string vornery_dir(const std::string& home);

/// The directory of perch `name`.
std::string perch_dir(const std::string& home, std::string_view name);

/// Finds the ready perch whose `info.json` carries `session_id` as its
/// `session_id`. Perches are visited in byte order of their names and the
/// first match wins. Paths come only from the directory listing, never from
/// the session id. Entries whose name starts with '.', that lack `ready`, or
/// whose record is missing or malformed are passed over. `*perch` is nullopt
/// when nothing matches, also when there is no `vornery` directory or the
/// session id is empty. Fails, with the failed call in `*err`, when `vornery`
/// exists but cannot be listed, or when a perch visited before the match has
/// a `ready` marker or an `info.json` that is there but cannot be read (a
/// FIFO or a directory in its place included).
bool resolve_perch(const std::string& home, std::string_view session_id, std::optional<Perch>* perch,
                   std::string* err);

}  // namespace vorn
