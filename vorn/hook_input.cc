#include "vorn/hook_input.h"

#include "vorn/file_io.h"
#include "vorn/json_fields.h"

namespace vorn {
namespace {

// Hook inputs are a few hundred bytes; this leaves room for any the host may
// grow into while bounding what a runaway writer can make us hold.
constexpr std::size_t kMaxHookInputBytes = 1 << 20;

}  // namespace

HookInput parse_hook_input(std::string_view bytes) {
  HookInput input;
  const std::optional<JsonFields> fields = JsonFields::parse(bytes);
  if (!fields) return input;
  if (const std::string* id = fields->string_member("session_id")) input.session_id = *id;
  input.stop_hook_active = fields->is_true("stop_hook_active");
  return input;
}

HookInput read_hook_input(int fd, std::string* warning) {
  std::string bytes;
  if (read_stream(fd, kMaxHookInputBytes, &bytes, warning) != ReadStatus::kOk) return HookInput();
  return parse_hook_input(bytes);
}

}  // namespace vorn
