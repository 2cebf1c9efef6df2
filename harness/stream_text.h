#pragma once

// The text of one output stream of a tool run, whatever its size: held in
// memory while small, past that kept as raw bytes in an unlinked file
// outside the sandbox and read back in pieces. The checks a case makes on a
// stream (blank, contains, lowercase) and the form a message shows give
// exactly what they would give on the whole text in memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace harness {

/// How much of a stream's text a message shows; the rest is counted.
inline constexpr std::size_t kShownStreamBytes = 4096;
/// Raw bytes of a stream held in memory before it goes to a file.
inline constexpr std::size_t kInMemoryStreamBytes = std::size_t{1} << 20;
/// Raw bytes past which a stream ends its run, and with them the disk a
/// stream may use.
inline constexpr std::uint64_t kDefaultStreamLimit = std::uint64_t{1} << 30;

/// Decodes UTF-8 given in pieces exactly as `runner::utf8_lossy` decodes
/// the whole: a sequence cut by the end of a piece waits for the next.
class Utf8Decoder {
 public:
  /// Appends the text of `bytes` to `text`, holding back a cut sequence.
  void feed(std::string_view bytes, std::string& text);
  /// Appends the text of what was held back at the very end.
  void finish(std::string& text);

 private:
  std::string held_;
};

struct SpilledStream;

/// The text form of one output stream: UTF-8, invalid sequences as U+FFFD.
/// Cheap to copy; a copy shares a spilled stream's file.
class StreamText {
 public:
  StreamText() = default;
  /// A stream held in memory; `text` is already its text form.
  explicit StreamText(std::string text) : text_(std::move(text)) {}

  bool empty() const { return size() == 0; }
  /// Bytes of text.
  std::uint64_t size() const;
  /// Calls `take` with the whole text in order, in pieces made of whole
  /// characters, until it returns false. Throws `std::runtime_error` naming
  /// the call when a spilled stream cannot be read back.
  void for_each_piece(const std::function<bool(std::string_view)>& take) const;
  /// The whole text in memory: for tests and small streams.
  std::string text() const;
  /// The form a message shows: `runner::both_ends(text, kShownStreamBytes)`.
  std::string shown() const;
  /// The same text with A-Z made small.
  StreamText ascii_lowercase() const;

  /// Compares the whole text (read into memory: for tests).
  friend bool operator==(const StreamText& left, std::string_view right) { return left.text() == right; }
  friend std::ostream& operator<<(std::ostream& out, const StreamText& stream) { return out << stream.shown(); }
  friend std::string operator+(std::string left, const StreamText& right) { return left += right.shown(); }
  friend std::string operator+(const StreamText& left, std::string_view right) {
    std::string text = left.shown();
    text += right;
    return text;
  }

 private:
  friend class StreamCapture;
  explicit StreamText(std::shared_ptr<const SpilledStream> spilled) : spilled_(std::move(spilled)) {}

  std::string text_;
  std::shared_ptr<const SpilledStream> spilled_;
  bool lowercase_ = false;
};

/// The no-output check on a whole stream: nothing is left once Unicode white
/// space is trimmed.
bool is_blank(const StreamText& stream);
/// Exact, case-sensitive substring test on a whole stream.
bool contains(const StreamText& stream, std::string_view piece);
/// `stream` with the ASCII capitals made small.
inline StreamText ascii_lowercase(const StreamText& stream) { return stream.ascii_lowercase(); }

/// Collects one output stream as it arrives and makes its `StreamText`.
class StreamCapture {
 public:
  /// `name`: "standard output" or "standard error", for the error past
  /// `limit` raw bytes. A stream over `in_memory` bytes goes to an unlinked
  /// file in TMPDIR (else /tmp).
  explicit StreamCapture(std::string name, std::uint64_t limit = kDefaultStreamLimit,
                         std::size_t in_memory = kInMemoryStreamBytes);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  /// Takes the next bytes. Throws `std::runtime_error` naming the stream and
  /// its size once it passes its limit, or naming the call that failed.
  void append(std::string_view bytes);
  /// Raw bytes taken so far.
  std::uint64_t size() const { return size_; }
  /// The first and the last `kShownStreamBytes` raw bytes (all of a short
  /// stream is its head, and its tail is empty).
  const std::string& raw_head() const { return raw_head_; }
  std::string raw_tail() const;
  /// The text of everything taken; call once, at the end.
  StreamText finish();

 private:
  void spill();

  std::string name_;
  std::uint64_t limit_;
  std::size_t in_memory_;
  std::uint64_t size_ = 0;
  std::string memory_;
  std::string raw_head_;
  std::string raw_tail_;
  std::shared_ptr<SpilledStream> spilled_;
  Utf8Decoder decoder_;
};

}  // namespace harness
