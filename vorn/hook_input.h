#pragma once

#include <string>
#include <string_view>

namespace vorn {

/// What `hook-idle` takes from the JSON object its host writes to its
/// standard input.
struct HookInput {
  /// `session_id` when it is a string; empty otherwise.
  std::string session_id;
  /// `stop_hook_active` is the boolean true: the host is already inside a
  /// stop hook's continuation.
  bool stop_hook_active = false;
};

/// The hook input in `bytes`. Anything that is not one JSON object, in any
/// encoding or size, reads as the empty object {}.
HookInput parse_hook_input(std::string_view bytes);

/// Reads the hook input from `fd` to end of input. An input too large to be
/// a hook input reads as {}, as does one that cannot be read; the latter also
/// sets `*warning`.
HookInput read_hook_input(int fd, std::string* warning);

}  // namespace vorn
