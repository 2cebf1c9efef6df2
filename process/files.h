#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace process {

/// Creates or truncates `path` and writes `bytes` as its whole content. Throws
/// std::system_error whose text names the call, the path and the system error
/// ("open PATH: No such file or directory").
void write_file(const std::filesystem::path& path, std::string_view bytes);

/// The whole content of `path`, links followed, or absent when it cannot be
/// opened or read. For files this program or its tests wrote; what someone
/// else wrote needs bounds (see fixtures::read_tool_file).
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace process
