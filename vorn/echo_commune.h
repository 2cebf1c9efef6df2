#pragma once

#include <string>
#include <string_view>

#include "vorn/perch.h"

namespace vorn {

/// The marker the echo commune's run leaves in a companion perch directory.
inline constexpr std::string_view kMoreDoneMarker = ".more-done";

/// The echo-commune step, for hook-idle runs that emitted nothing. When
/// `perch` is in "live" mode and its companion perch directory
/// (`<name>-psyche`) exists, leaves an empty `.more-done` marker there. It
/// starts no process. Does nothing for any other perch.
bool spawn_echo_commune_if_live(const std::string& home, const Perch& perch, std::string* err);

}  // namespace vorn
