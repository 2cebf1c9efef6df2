/*
 * Tests hook-input parsing in three ways: a table of raw inputs with the fields each must yield,
 * pathological nesting depth, and reads through a real pipe fed by a writer thread, including an
 * input far over the size limit.
 */
#include "vorn/hook_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "vorn/unique_fd.h"

namespace vorn {
namespace {

using namespace std::string_literals;

TEST(HookInput, ReadsSessionAndStopFlagFromTheTopLevelObject) {
  struct Row {
    std::string bytes;
    std::string session_id;
    bool stop_hook_active;
  };
  // Any input that is not exactly one JSON object must give an empty session_id and a false
  // stop_hook_active.
  const Row rows[] = {
      {R"({"session_id":"test-session"})", "test-session", false},
      {R"({"session_id":"s","stop_hook_active":true})", "s", true},
      {" \n{ \"stop_hook_active\" : true } \n", "", true},
      {R"({"session_id":"a","session_id":"b"})", "b", false},  // the last value counts
      {R"({"stop_hook_active":"true"})", "", false},           // only the boolean
      {R"({"stop_hook_active":1})", "", false},
      {R"({"session_id":7})", "", false},
      {R"({"nested":{"session_id":"x","stop_hook_active":true}})", "", false},
      {R"({"list":[{"session_id":"x"}],"session_id":"y"})", "y", false},
      {R"({"session_id":"caf\u00e9"})", "caf\xC3\xA9", false},
      // Not one object: all read as {}.
      {"", "", false},
      {"{}", "", false},
      {R"([{"session_id":"x","stop_hook_active":true}])", "", false},
      {R"("{\"session_id\":\"x\"}")", "", false},
      {"null", "", false},
      {"42", "", false},
      {R"({"session_id":"x","stop_hook_active":true} trailing)", "", false},
      {R"({"session_id":"x","stop_hook_active":true}{})", "", false},
      {R"({"session_id":"x","stop_hook_active":true)", "", false},
      {"{\"session_id\":\"x\xFF\",\"stop_hook_active\":true}", "", false},  // not UTF-8
      {"{\"session_id\":\"x\"}\0"s, "", false},
      {"\xEF\xBB\xBF{\"stop_hook_active\":true}", "", true},  // a leading byte-order mark is skipped
      {"\x00\x01\x02\xFF\xFE garbage"s, "", false},
  };
  // The raw bytes go into each failure message, so a failing row can be told apart.
  for (const Row& row : rows) {
    const HookInput input = parse_hook_input(row.bytes);
    EXPECT_EQ(input.session_id, row.session_id) << row.bytes;
    EXPECT_EQ(input.stop_hook_active, row.stop_hook_active) << row.bytes;
  }
}

TEST(HookInput, DeepNestingIsRejectedOrReadWithoutExhaustingTheStack) {
  // One million levels, so that a parse needing a stack frame per level would crash instead of
  // returning.
  const std::size_t depth = 1'000'000;
  // Unclosed arrays as the whole document: the collector refuses a top-level array at once, so
  // nothing is recorded.
  EXPECT_EQ(parse_hook_input(std::string(depth, '[')).session_id, "");
  // Deep but balanced nesting inside a member's value is checked, not kept, so the session_id read
  // before it still counts.
  const std::string nested = R"({"session_id":"deep","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_EQ(parse_hook_input(nested).session_id, "deep");
}

// Feeds `bytes` through a pipe, as the host does, from another thread.
HookInput read_through_pipe(const std::string& bytes, std::string* warning) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  UniqueFd reader(fds[0]);
  // The writer needs its own thread: a pipe holds only a bounded amount, so writing the whole
  // input before reading would block.
  std::thread writer([fd = fds[1], &bytes] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      // On a write error the writer stops early; closing its end still gives the reader end of
      // input.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  HookInput input = read_hook_input(reader.get(), warning);
  writer.join();
  return input;
}

TEST(HookInput, OversizedInputIsDrainedAndReadsAsEmpty) {
  std::string warning;
  const std::string small = R"({"session_id":"s","stop_hook_active":true})";
  EXPECT_EQ(read_through_pipe(small, &warning).session_id, "s");

  // A valid object, but far larger than any hook input: the writer must
  // still be able to finish.
  const std::string huge = R"({"session_id":"s","stop_hook_active":true,"pad":")" + std::string(8 << 20, 'x') + "\"}";
  // The padding is 8 << 20 = 8,388,608 bytes, eight times the 1 << 20 limit; read_stream discards
  // the rest up to the end, so the writer finishes and join returns.
  const HookInput input = read_through_pipe(huge, &warning);
  EXPECT_EQ(input.session_id, "");
  EXPECT_FALSE(input.stop_hook_active);
  // Too large is not a failed read: the input reads as {} and no warning is set.
  EXPECT_EQ(warning, "");
}

}  // namespace
}  // namespace vorn
