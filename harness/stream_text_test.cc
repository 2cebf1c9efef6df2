/*
 * Checks StreamCapture and StreamText with a 4096-byte memory limit, so the larger inputs spill to
 * a file, and compares every result with runner::utf8_lossy applied to the whole input. The tests
 * also cover the error past the size limit and the raw head and tail kept of a capture.
 */
#include "harness/stream_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "harness/text.h"
#include "runner/display.h"
#include "runner/utf8.h"

namespace harness {
namespace {

/// `bytes` captured in pieces of `piece` bytes, spilling past 4 KiB.
StreamText captured(const std::string& bytes, std::size_t piece = 1000) {
  // An in_memory of 4096 makes any input over 4 KiB spill, with the default limit.
  StreamCapture capture("standard output", kDefaultStreamLimit, 4096);
  for (std::size_t at = 0; at < bytes.size(); at += piece) capture.append(std::string_view(bytes).substr(at, piece));
  return capture.finish();
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(StreamText, SpilledStreamChecksAndShowsExactlyAsTheWholeText) {
  // Multi-byte white space, invalid bytes and the searched word all fall
  // across the 1000-byte pieces and the 64 KiB pieces read back.
  const std::string ideographic_space = "\xE3\x80\x80", line_separator = "\xE2\x80\xA8";
  const std::string rows[] = {
      repeat(" \t\n" + ideographic_space + line_separator, 40000),
      repeat(ideographic_space, 40000) + "x" + repeat(" ", 10),
      repeat("ab\xE2\x82", 30000) + "Use SemVer" + repeat("\xC3\xA9\xFF", 30000),
      repeat("\xF0\x9F\x98\x80", 50000) + "\xF0\x9F",
      std::string(5000, 'y'),
  };
  for (const std::string& bytes : rows) {
    const std::string whole = runner::utf8_lossy(bytes);
    const StreamText spilled = captured(bytes);
    const StreamText held(whole);
    EXPECT_EQ(spilled.size(), whole.size());
    EXPECT_EQ(spilled.text(), whole);
    EXPECT_EQ(spilled.shown(), runner::both_ends(whole, kShownStreamBytes));
    EXPECT_EQ(spilled.shown(), held.shown());
    // Compares against the in-memory overload on the same decoded text.
    EXPECT_EQ(is_blank(spilled), is_blank(std::string_view(whole)));
    for (const std::string_view piece : {"semver", "SemVer", "\xEF\xBF\xBD" "ab"}) {
      EXPECT_EQ(contains(spilled, piece), whole.find(piece) != std::string::npos) << piece;
      EXPECT_EQ(contains(ascii_lowercase(spilled), piece), ascii_lowercase(whole).find(piece) != std::string::npos);
    }
    EXPECT_EQ(ascii_lowercase(spilled).shown(), runner::both_ends(ascii_lowercase(whole), kShownStreamBytes));
  }
}

TEST(StreamText, StreamPastItsLimitNamesItselfAndItsSize) {
  StreamCapture capture("standard error", 10000);
  capture.append(std::string(6000, 'e'));
  try {
    capture.append(std::string(6000, 'e'));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // 6000 + 6000 = 12000 passes 10000, and the message counts the rejected bytes.
    EXPECT_EQ(std::string(e.what()), "standard error reached 12000 bytes, past the limit of 10000 bytes; the run was killed");
  }
}

TEST(StreamText, CaptureKeepsBothRawEnds) {
  StreamCapture capture("standard output", kDefaultStreamLimit, 4096);
  // 1 + 10000 + 3 = 10004 raw bytes; the head is the invalid byte and 4095 'm', the tail 4093 'm'
  // and "end", kept as raw bytes with no replacement.
  capture.append("\xFF" + std::string(10000, 'm') + "end");
  EXPECT_EQ(capture.size(), 10004u);
  EXPECT_EQ(capture.raw_head(), "\xFF" + std::string(kShownStreamBytes - 1, 'm'));
  EXPECT_EQ(capture.raw_tail(), std::string(kShownStreamBytes - 3, 'm') + "end");
}

}  // namespace
}  // namespace harness
